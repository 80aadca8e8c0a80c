/*
 * A small setup program. It runs the steps that its arguments name, and stops at the first that
 * fails:
 *
 *     setup_example report install report uninstall
 *
 * Its manifest, setup.manifest, is what every such program needs: see quords.h.
 */
#include <stdbool.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "quords.h"

/* Prints how a step ended. Several statuses besides 0 are successes, and the message says what is
 * left for the user to do. */
static bool finish(const char* step, uint32_t status) {
    char message[512] = "";
    uint32_t size = sizeof(message);
    quords_GetLastErrorMessage(message, &size);
    printf("%s: status %u: %s\n", step, status, message);

    return status == QUORDS_STATUS_SUCCESS || status == QUORDS_STATUS_REBOOT_REQUIRED ||
           status == QUORDS_STATUS_REPLUG_KEY || status == QUORDS_STATUS_PREVIOUS_DRIVERS_REMAIN ||
           status == QUORDS_STATUS_FILES_LEFT;
}

/* Versions are major << minor_bits | minor, and 0 means "none". */
static void print_version(uint32_t version, int minor_bits, int width) {
    char text[16] = "-";
    if (version != 0) {
        snprintf(text, sizeof(text), "%u.%u", version >> minor_bits,
                 version & ((1U << minor_bits) - 1));
    }
    printf(" %-*s", width, text);
}

static void print_row(const char* name, uint32_t installed, uint32_t packaged, int minor_bits) {
    printf("  %-14s", name);
    print_version(installed, minor_bits, 10);
    print_version(packaged, minor_bits, 0);
    printf("\n");
}

static void print_report(const quords_info_ex* report) {
    printf("  %-14s %-10s %s\n", "component", "installed", "package");
    print_row("run-time", report->installed_version, report->package_version, 16);

    const quords_component* component = report->info.components;
    for (uint32_t i = 0; i < report->info.count; ++i, ++component) {
        print_row(component->name, component->installed_version, component->package_version, 8);
    }
}

/* The two-call convention: the first call only tells the size. */
static bool report(void) {
    uint32_t size = 0;
    const uint32_t status = quords_GetInfoEx(NULL, &size);
    if (status != QUORDS_STATUS_BUFFER_TOO_SMALL) {
        return finish("report", status);
    }

    quords_info_ex* buffer = malloc(size);
    const bool succeeded = finish("report", quords_GetInfoEx(buffer, &size));
    if (succeeded) {
        print_report(buffer);
    }
    free(buffer);
    return succeeded;
}

static bool usage(void) {
    fputs("usage: setup_example (report | install | uninstall)...\n", stderr);
    return false;
}

static bool run(const char* step) {
    if (strcmp(step, "report") == 0) {
        return report();
    }
    if (strcmp(step, "install") == 0) {
        return finish(step, quords_Install(0));
    }
    if (strcmp(step, "uninstall") == 0) {
        return finish(step, quords_UnInstall(0));
    }
    return usage();
}

int main(int argc, char** argv) {
    bool succeeded = argc > 1 || usage();
    for (int i = 1; succeeded && i < argc; ++i) {
        succeeded = run(argv[i]);
        fflush(stdout);
    }
    return succeeded ? EXIT_SUCCESS : EXIT_FAILURE;
}
