// The page handed over at the end of a hall's apply or check (--report FILE.html): well
// formed for a strict parser and for an HTML one, every device named with its port and
// result, outside text (serial numbers, file names) shown as text and never as markup,
// and the times on the local clock with its zone.

#include "CliProcess.h"
#include "SimServer.h"
#include "TempDir.h"

#include "config/ConfigFile.h"
#include "link/Protocol.h"

#include <gtest/gtest.h>

#include <memory>
#include <regex>

namespace vantor {
namespace {

using Args = std::vector<std::string>;

class CliHandover : public ::testing::Test {
protected:
    // Simulators with the given serial numbers on ports hall0, hall1, ... in ports.txt.
    void startHall(const std::vector<std::string>& serials) {
        std::string list;
        for (std::size_t i = 0; i < serials.size(); ++i) {
            sim::SimOptions options;
            options.linkPath = port(i);
            options.baud = 115200;
            options.chip[5] = serials[i];
            sims_.push_back(std::make_unique<sim::SimServer>(options));
            std::string error;
            ASSERT_TRUE(sims_.back()->start(&error)) << error;
            list += port(i) + "\n";
        }
        test::WriteFile(dir_ / "ports.txt", list);
    }
    std::string port(std::size_t i) const { return dir_ / ("hall" + std::to_string(i)); }

    // vantor-cli on the hall's ports, with the local clock in the zone `tz` (POSIX form).
    test::CliResult run(const Args& args, const std::string& tz) {
        Args withPorts{"--ports", "ports.txt"};
        withPorts.insert(withPorts.end(), args.begin(), args.end());
        return test::CliProcess(VANTOR_CLI_PATH, dir_.path(), withPorts,
                                {"XDG_DATA_HOME=" + (dir_ / "data"), "HOME=" + dir_.path(), "TZ=" + tz})
            .finish();
    }

    // What a strict XML parser and libxml2's HTML parser say of the page: "" when both
    // take it without a word.
    std::string parseProblems(const std::string& name) {
        std::string problems;
        for (const Args& args : {Args{"--noout", name}, Args{"--html", "--noout", name}}) {
            const test::CliResult r = test::CliProcess("/usr/bin/xmllint", dir_.path(), args).finish();
            if (r.exit != 0 || !r.err.empty())
                problems += args[0] + ": exit " + std::to_string(r.exit) + ": " + r.err;
        }
        return problems;
    }

    test::TempDir dir_;
    std::vector<std::unique_ptr<sim::SimServer>> sims_;
};

std::size_t Count(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

TEST_F(CliHandover, ApplyPageNamesEveryDeviceWithItsChangesAndShowsOutsideTextAsText) {
    const std::string hostile = "<script>alert(1)</script>";
    startHall({"HALL-01", hostile, "HALL-03"});
    const std::string inventory = "hall&<b>.csv";
    test::WriteFile(dir_ / inventory, "serial,DeviceIP,AMPPORT\nHALL-01,10.0.4.21,5021\n" + hostile +
                                          ",10.0.4.22,\nHALL-03,192.168.1.50,\n");
    const test::CliResult r = run({"apply", inventory, "--report", "handover.html"}, "XYZ-5");
    ASSERT_EQ(r.exit, 0) << r.err << r.out;
    const std::string page = test::ReadFile(dir_ / "handover.html");
    EXPECT_EQ(parseProblems("handover.html"), "");

    EXPECT_EQ(page.find("<script"), std::string::npos) << page;
    EXPECT_EQ(page.find("<b>"), std::string::npos);
    EXPECT_NE(page.find("Serial &lt;script&gt;alert(1)&lt;/script&gt;"), std::string::npos) << page;
    EXPECT_NE(page.find("hall&amp;&lt;b&gt;.csv</span>"), std::string::npos);
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_NE(page.find(">" + port(i) + "<"), std::string::npos) << port(i);
    EXPECT_NE(page.find("Serial HALL-01<"), std::string::npos);
    EXPECT_NE(page.find("Serial HALL-03<"), std::string::npos);
    EXPECT_EQ(Count(page, ">programmed<"), 2u) << page;
    EXPECT_EQ(Count(page, ">unchanged<"), 1u);
    // Each changed field before and after; the device left alone has none.
    EXPECT_NE(page.find("192.168.1.50</td><td class=\"arrow\">\xE2\x86\x92</td><td class=\"mono\">10.0.4.21<"),
              std::string::npos)
        << page;
    EXPECT_NE(page.find("1234</td><td class=\"arrow\">\xE2\x86\x92</td><td class=\"mono\">5021<"), std::string::npos);
    EXPECT_EQ(Count(page, "\xE2\x86\x92</td>"), 3u);
    // The backups of the two changed devices, each under its own device.
    const std::size_t hallOne = page.find("Serial HALL-01<");
    const std::size_t second = page.find("Serial &lt;script");
    const std::size_t backupOne = page.find("/HALL-01/");
    EXPECT_TRUE(backupOne > hallOne && backupOne < second) << page;
    EXPECT_NE(page.find(">" + (dir_ / "data/vantor/devices/")), std::string::npos);
    // The local clock five hours ahead of UTC, said with its zone, above and per device.
    const std::regex when(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d XYZ \(UTC\+05:00\))");
    EXPECT_EQ(std::distance(std::sregex_iterator(page.begin(), page.end(), when), std::sregex_iterator()), 4) << page;
}

TEST_F(CliHandover, CheckPageShowsWhatEachDeviceHoldsAgainstTheFile) {
    startHall({"HALL-01", "HALL-02"});
    sims_[1]->editDevice([](sim::SimDevice& d) { d.settings().ampPort = 5002; });
    DeviceConfig file;
    file.deviceIp = Ipv4Value("192.168.1.50");
    file.netmask = Ipv4Value("255.255.255.0");
    file.ampIp = Ipv4Value("192.168.1.60");
    file.ampPort = 1234;
    file.loadingMode = 15;
    const std::string name = "base\"'&.vntdev";
    test::WriteFile(dir_ / name, SerializeConfigFile("", file));
    const test::CliResult r = run({"check", name, "--report", "audit.html"}, "ABC+3:30");
    EXPECT_EQ(r.exit, 1) << r.err << r.out;
    const std::string page = test::ReadFile(dir_ / "audit.html");
    EXPECT_EQ(parseProblems("audit.html"), "");
    EXPECT_NE(page.find("<h1>Check record</h1>"), std::string::npos) << page;
    EXPECT_NE(page.find("base&quot;&#39;&amp;.vntdev"), std::string::npos);
    EXPECT_NE(page.find("Serial HALL-01<span class=\"port\">port <span class=\"mono\">" + port(0) +
                        "</span></span></h2>\n<p class=\"result\"><span class=\"word good\">matches<"),
              std::string::npos)
        << page;
    EXPECT_NE(page.find("Serial HALL-02<span class=\"port\">port <span class=\"mono\">" + port(1) +
                        "</span></span></h2>\n<p class=\"result\"><span class=\"word bad\">differs<"),
              std::string::npos);
    EXPECT_NE(page.find("5002</td><td class=\"arrow\">\xE2\x86\x92</td><td class=\"mono\">1234<"), std::string::npos);
    EXPECT_EQ(Count(page, "\xE2\x86\x92</td>"), 1u);
    EXPECT_NE(page.find("(UTC-03:30)"), std::string::npos);
}

} // namespace
} // namespace vantor
