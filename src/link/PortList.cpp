#include "link/PortList.h"

#include "link/PortSearch.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace vantor {

namespace {

namespace fs = std::filesystem;

bool Listed(const std::vector<std::string>& names, const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

bool Offered(const PortFolders& folders, const std::string& name) {
    if (!folders.onlyUnder) {
        return true;
    }
    return std::any_of(folders.onlyUnder->begin(), folders.onlyUnder->end(),
                       [&](const std::string& prefix) { return name.starts_with(prefix); });
}

std::vector<fs::path> Entries(const std::string& folder) {
    std::vector<fs::path> entries;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        entries.push_back(it->path());
    }
    return entries;
}

// The number after `stem` in a name such as ttyUSB12, or nullopt for any other name.
std::optional<unsigned long> NumberAfter(const std::string& name, const std::string& stem) {
    if (!name.starts_with(stem) || name.size() == stem.size() || name.size() > stem.size() + 6) {
        return std::nullopt;
    }
    unsigned long number = 0;
    for (std::size_t i = stem.size(); i < name.size(); ++i) {
        if (name[i] < '0' || name[i] > '9') {
            return std::nullopt;
        }
        number = number * 10 + static_cast<unsigned long>(name[i] - '0');
    }
    return number;
}

// Numbered names sort by their number, so ttyUSB2 comes before ttyUSB10.
std::vector<std::string> NumberedDevices(const std::string& folder, const std::string& stem) {
    std::vector<std::pair<unsigned long, std::string>> found;
    for (const fs::path& entry : Entries(folder)) {
        if (const auto number = NumberAfter(entry.filename().string(), stem)) {
            found.emplace_back(*number, entry.string());
        }
    }
    std::sort(found.begin(), found.end());
    std::vector<std::string> names;
    for (auto& [number, name] : found) {
        names.push_back(std::move(name));
    }
    return names;
}

void AddOnce(std::vector<std::string>& names, const std::string& name) {
    if (!name.empty() && !Listed(names, name)) {
        names.push_back(name);
    }
}

// A present port; for a stable link, the device it points to.
struct Present {
    std::string name;
    std::string device; // "" unless `name` is a link
};

std::vector<Present> PresentEntries(const PortFolders& folders) {
    std::vector<Present> found;
    const auto add = [&](const std::string& name, const std::string& device) {
        const bool seen = std::any_of(found.begin(), found.end(), [&](const Present& p) { return p.name == name; });
        if (!seen && Offered(folders, name)) {
            found.push_back({name, device});
        }
    };

    std::vector<fs::path> links = Entries(folders.byId);
    std::sort(links.begin(), links.end());
    for (const fs::path& link : links) {
        std::error_code ec;
        // A link whose device is gone names no port; canonical() fails on it.
        const fs::path device = fs::canonical(link, ec);
        if (ec) {
            continue;
        }
        add(link.string(), device.string());
        add(device.string(), "");
    }
    for (const char* stem : {"ttyUSB", "ttyACM"}) {
        for (const std::string& name : NumberedDevices(folders.dev, stem)) {
            add(name, "");
        }
    }
    return found;
}

} // namespace

PortFolders SystemPortFolders() {
    PortFolders folders;
    if (std::getenv("VANTOR_SCAN_PREFIXES") != nullptr) {
        folders.onlyUnder = ScanPrefixes();
    }
    return folders;
}

std::vector<std::string> PresentPorts(const PortFolders& folders) {
    std::vector<std::string> names;
    for (Present& present : PresentEntries(folders)) {
        names.push_back(std::move(present.name));
    }
    return names;
}

std::vector<std::string> PortChoices(const std::vector<std::string>& detected, const std::string& current,
                                     const PortFolders& folders) {
    std::vector<std::string> names;
    for (const std::string& name : detected) {
        AddOnce(names, name);
    }
    // A stable link is the name to prefer, so it goes in front of the device it
    // points to even when the search listed that device already.
    for (const Present& present : PresentEntries(folders)) {
        if (Listed(names, present.name)) {
            continue;
        }
        const auto device = std::find(names.begin(), names.end(), present.device);
        if (!present.device.empty() && device != names.end()) {
            names.insert(device, present.name);
        } else {
            names.push_back(present.name);
        }
    }
    AddOnce(names, current);
    return names;
}

} // namespace vantor
