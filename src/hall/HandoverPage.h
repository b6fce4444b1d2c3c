#pragma once
// The page a technician hands over at the end of a hall's plan, apply or check: one
// HTML file that holds everything it shows (its style included, no scripts) and prints
// on A4. Per device its serial, port, result, each field and script step before and
// after, and its backups. Plain data in, so that any front end can write it.

#include "hall/HallPlan.h"

#include <ctime>
#include <string>
#include <vector>

namespace vantor {

struct HandoverHeader {
    std::string command;   // "plan", "apply" or "check"
    std::string inventory; // the inventory as named (check: the configuration file)
    std::string time;      // when, local with its zone: LocalTimeText()
    std::string host;      // the machine
    std::string user;
    std::string program;               // "vantor-cli B0.9"
    std::string stoppedBy;             // the signal that stopped the run, or ""
    std::vector<std::string> problems; // what stopped an apply before it wrote
};

// The header of a run ending now on this machine, by this user.
HandoverHeader HandoverHeaderNow(const std::string& command, const std::string& inventory, const std::string& program);

// `when` as the local clock shows it, with its zone: "2026-12-14 15:32:29 CET (UTC+01:00)".
std::string LocalTimeText(std::time_t when);

// The whole page, UTF-8.
std::string HandoverPage(const HandoverHeader& header, const std::vector<HallDevice>& devices);

} // namespace vantor
