/* The code of a binary that exists only for its name and its version resource. */
int main(void) {
    return 0;
}
