#pragma once

#include <map>
#include <string>
#include <vector>

namespace test {

// The machine at one moment: drive C, the services, and the registry below HKEY_LOCAL_MACHINE's
// Software and System. The setup log, the tests' own things and Windows' large tables are left out.
class Snapshot {
public:
    Snapshot();

    // What has changed since, in lower case and sorted: "+ c:\new", "- hklm\gone",
    // "~ hklm\key:changed value", "~ service:name". What a new or lost folder or key holds is
    // listed too.
    [[nodiscard]] std::vector<std::string> changes() const;

private:
    void add(std::string name, std::string state);
    void add_folder(const std::string& path);
    void add_key(const std::string& path);
    void add_services();

    std::map<std::string, std::string> states_;
};

}  // namespace test
