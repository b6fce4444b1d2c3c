// The installed program: `cmake --install` into a scratch prefix, then the launcher the
// menu entry runs, the manual pages and bash completion against the programs' own usage
// texts, and the desktop files through Debian's validators.

#include "Process.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <regex>
#include <set>
#include <sys/wait.h>

using namespace vantor::test;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

const std::string kAppId = "example.brekka.VantorConfig";

struct Output {
    int status = -1;
    std::string text; // standard output and standard error
};

// Runs `command` through sh and collects what it prints.
Output Shell(const std::string& command) {
    Output out;
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (!pipe)
        return out;
    std::array<char, 4096> buffer;
    std::size_t n;
    while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
        out.text.append(buffer.data(), n);
    const int status = ::pclose(pipe);
    out.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return out;
}

// One install for the whole suite: the files are only read.
class Installed : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        prefix_ = new TempDir;
        const Output install = Shell("cmake --install '" VANTOR_BINARY_DIR "' --prefix '" + prefix_->path() + "'");
        installOk_ = install.status == 0;
        installLog_ = install.text;
    }
    static void TearDownTestSuite() {
        delete prefix_;
        prefix_ = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(installOk_) << installLog_; }

    static std::string path(const std::string& relative) { return prefix_->file(relative); }
    static std::string bin(const std::string& program) { return path("bin/" + program); }

    static inline TempDir* prefix_ = nullptr;
    static inline bool installOk_ = false;
    static inline std::string installLog_;
};

std::vector<std::string> DisplayEnv() {
    std::vector<std::string> env;
    if (!std::getenv("DISPLAY"))
        env.push_back("QT_QPA_PLATFORM=offscreen");
    return env;
}

// A manual page as the reader sees its words: roff's escaped minus is a minus.
std::string ManText(const std::string& gzPath) {
    return std::regex_replace(Shell("zcat '" + gzPath + "'").text, std::regex(R"(\\-)"), "-");
}

std::set<std::string> LongOptions(const std::string& text) {
    std::set<std::string> options;
    static const std::regex option(R"(--[a-z][a-z-]*)");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), option); it != std::sregex_iterator(); ++it)
        options.insert(it->str());
    return options;
}

} // namespace

TEST_F(Installed, PutsEveryFileWhereTheDesktopLooksForIt) {
    for (const std::string& file : std::vector<std::string>{
             "bin/vantor-config", "bin/vantor-cli", "bin/vantor-sim", "bin/vantor-config-launch",
             "share/vantor-config/prog_logo3.png", "share/applications/" + kAppId + ".desktop",
             "share/metainfo/" + kAppId + ".metainfo.xml", "share/icons/hicolor/scalable/apps/" + kAppId + ".svg",
             "share/man/man1/vantor-config.1.gz", "share/man/man1/vantor-config-launch.1.gz",
             "share/man/man1/vantor-cli.1.gz", "share/man/man1/vantor-sim.1.gz",
             "share/bash-completion/completions/vantor-cli", "share/doc/vantor-config/copyright",
             "share/doc/vantor-config/changelog.gz"})
        EXPECT_TRUE(fs::exists(path(file))) << file;

    // Every PNG icon is the size its folder names.
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
        const std::string dim = std::to_string(size) + "x" + std::to_string(size);
        const std::string icon = path("share/icons/hicolor/" + dim + "/apps/" + kAppId + ".png");
        EXPECT_NE(Shell("identify -format '%wx%h' '" + icon + "'").text.find(dim), std::string::npos) << icon;
    }
}

TEST_F(Installed, DesktopEntryAndMetadataPassTheValidators) {
    const std::string desktop = path("share/applications/" + kAppId + ".desktop");
    const Output entry = Shell("desktop-file-validate '" + desktop + "'");
    EXPECT_EQ(entry.status, 0) << entry.text;
    EXPECT_EQ(entry.text, "");
    const Output meta =
        Shell("appstreamcli validate --no-net '" + path("share/metainfo/" + kAppId + ".metainfo.xml") + "'");
    EXPECT_EQ(meta.status, 0) << meta.text;

    // The entry starts the installed launcher and names the installed icon.
    const std::string text = ReadFile(desktop);
    EXPECT_NE(text.find("\nExec=vantor-config-launch\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nIcon=" + kAppId + "\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nTerminal=false\n"), std::string::npos) << text;
}

TEST_F(Installed, ManualPagesRenderWithoutWarningsAndTellTheDialoutCommand) {
    for (const std::string page : {"vantor-config", "vantor-cli", "vantor-sim", "vantor-config-launch"}) {
        const Output render = Shell("MANWIDTH=80 man --warnings -E UTF-8 -l '" +
                                    path("share/man/man1/" + page + ".1.gz") + "' 2>&1 >/dev/null");
        EXPECT_EQ(render.status, 0) << page;
        EXPECT_EQ(render.text, "") << page;
    }
    for (const std::string page : {"vantor-config", "vantor-cli"})
        EXPECT_NE(ManText(path("share/man/man1/" + page + ".1.gz")).find("sudo usermod -aG dialout $USER"),
                  std::string::npos)
            << page;
}

// The usage texts are the programs' own; a switch added there and not to the manual page fails here.
TEST_F(Installed, ManualPagesNameEveryOptionOfTheUsage) {
    for (const std::string program : {"vantor-cli", "vantor-sim", "vantor-config"}) {
        const Output usage = Shell("'" + bin(program) + "' --help");
        ASSERT_EQ(usage.status, 0) << program << ": " << usage.text;
        const std::string man = ManText(path("share/man/man1/" + program + ".1.gz"));
        for (const std::string& option : LongOptions(usage.text))
            EXPECT_NE(man.find(option), std::string::npos) << program << " " << option;
    }
    const std::string cliMan = ManText(path("share/man/man1/vantor-cli.1.gz"));
    for (const std::string command :
         {"ports", "read", "write", "script read", "script write", "script delete", "plan", "apply"})
        EXPECT_NE(cliMan.find(command), std::string::npos) << command;
    const std::string configMan = ManText(path("share/man/man1/vantor-config.1.gz"));
    for (const std::string option : {"-saveinfos", "-service", "-dfydfrp8032", "-help", "-log", "-noconfig"})
        EXPECT_NE(configMan.find(".B " + option + "\n"), std::string::npos) << option;
}

TEST_F(Installed, HelpAndVersionNeedNoDisplayAndWriteNothing) {
    for (const std::string option : {"--help", "--version"}) {
        TempDir cwd;
        Process program({bin("vantor-config"), option}, cwd.path(),
                        {"DISPLAY=", "WAYLAND_DISPLAY=", "QT_QPA_PLATFORM="});
        ASSERT_TRUE(program.wait(10s)) << option;
        EXPECT_EQ(program.exitCode(), 0) << option;
        EXPECT_TRUE(cwd.files().empty()) << option;
    }
}

TEST_F(Installed, BashCompletionOffersCommandsOptionsSlotsAndThePortsPresent) {
    TempDir dir;
    for (const char* name : {"ttyVNT0", "ttyVNT7", "hall.vntdev", "scene.vntscr", "notes.txt", "hall.csv"})
        WriteFile(dir.file(name), "");
    const std::string ports = dir.file("ttyVNT0") + " " + dir.file("ttyVNT7");
    struct Case {
        std::string line; // the words typed; the last one is being completed
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"vantor-cli ''", "ports read write check script plan apply"},
        {"vantor-cli --ports " + dir.file("notes.txt") + " plan ''", "hall.csv"},
        {"vantor-cli --all apply --template hall.vntdev --report ''", "hall.csv"},
        {"vantor-cli --json --baud 9600 r", "read"},
        {"vantor-cli read ''", ports},
        {"vantor-cli --all read ''", ""},
        {"vantor-cli write " + dir.file("ttyVNT0") + " ''", "hall.vntdev"},
        {"vantor-cli --all write ''", "hall.vntdev"},
        {"vantor-cli script ''", "read write delete check"},
        {"vantor-cli --ports " + dir.file("notes.txt") + " check ''", "hall.vntdev"},
        {"vantor-cli script check " + dir.file("ttyVNT7") + " 3 ''", "scene.vntscr"},
        {"vantor-cli script delete ''", ports},
        {"vantor-cli script read x ''", "1 2 3 4 5 6"},
        {"vantor-cli --all script write 2 ''", "scene.vntscr"},
        {"vantor-cli --baud 1152", "115200"},
    };
    // What the completion offers for `words`: bash sources it and completes the last word.
    const std::string completion = path("share/bash-completion/completions/vantor-cli");
    auto complete = [&](const std::string& words) {
        WriteFile(dir.file("complete.sh"), "cd '" + dir.path() + "'\nVANTOR_SCAN_PREFIXES='" + dir.file("ttyVNT") +
                                               "'\nsource '" + completion + "'\nCOMP_WORDS=(" + words +
                                               ")\nCOMP_CWORD=$((${#COMP_WORDS[@]} - 1))\n_vantor_cli\n"
                                               "echo \"${COMPREPLY[*]}\"\n");
        return Shell("bash '" + dir.file("complete.sh") + "'").text;
    };
    for (const Case& c : cases)
        EXPECT_EQ(complete(c.line), c.expected + "\n") << c.line;

    // Every long option of the usage is offered.
    const std::string offered = complete("vantor-cli --");
    for (const std::string& option : LongOptions(Shell("'" + bin("vantor-cli") + "' --help").text))
        EXPECT_NE(offered.find(option), std::string::npos) << option;
}

// The launcher, as the menu entry runs it: the program works in the user's folder, which
// it creates with the logo in it, whatever folder the launcher itself was started in.
TEST_F(Installed, LauncherStartsTheProgramInTheUsersFolder) {
    TempDir device;
    const std::string link = device.file("ttyVNT0");
    Process sim({bin("vantor-sim"), "--link", link}, device.path());
    ASSERT_TRUE(WaitFor([&] { return fs::exists(link); }, 10s));

    const std::string logo = ReadFile(path("share/vantor-config/prog_logo3.png"));
    ASSERT_FALSE(logo.empty());
    struct Case {
        const char* name;
        std::string vantorHome; // relative to the scratch home; empty: unset
        std::string folder;     // where the program must work, relative to the scratch home
        bool ownLogo;           // the folder already holds a logo of the user's
    };
    const std::vector<Case> cases = {
        {"default folder", "", "Vantor", false},
        {"VANTOR_HOME, created with its parents", "work/bench 2", "work/bench 2", false},
        {"the user's logo is kept", "", "Vantor", true},
    };
    for (const Case& c : cases) {
        TempDir home, elsewhere;
        const std::string folder = home.file(c.folder);
        if (c.ownLogo) {
            fs::create_directories(folder);
            WriteFile(folder + "/prog_logo3.png", "mine");
        }
        auto env = DisplayEnv();
        env.push_back("HOME=" + home.path());
        env.push_back("VANTOR_HOME=" + (c.vantorHome.empty() ? "" : home.file(c.vantorHome)));
        env.push_back("VANTOR_SCAN_PREFIXES=" + device.file("ttyVNT"));
        Process launcher({bin("vantor-config-launch"), "-saveinfos"}, elsewhere.path(), env);
        // The first start writes its settings file, then shows its question window.
        EXPECT_TRUE(WaitFor([&] { return fs::exists(folder + "/brk-cfgvnt.cnf"); }, 20s)) << c.name;
        EXPECT_TRUE(launcher.running()) << c.name;
        launcher.signal(SIGTERM); // the launcher has become the program
        EXPECT_TRUE(launcher.wait(10s)) << c.name;
        EXPECT_EQ(launcher.exitCode(), 0) << c.name;

        EXPECT_EQ(ReadFile(folder + "/prog_logo3.png"), c.ownLogo ? "mine" : logo) << c.name;
        // The argument reached the program: -saveinfos logs the start.
        bool logged = false;
        for (const auto& entry : fs::directory_iterator(folder))
            logged = logged || entry.path().filename().string().rfind("CFGVN_LOG_", 0) == 0;
        EXPECT_TRUE(logged) << c.name;
        EXPECT_TRUE(elsewhere.files().empty()) << c.name;
        EXPECT_EQ(fs::exists(home.file("Vantor")), c.folder == "Vantor") << c.name;
    }
}

// What the launcher does without starting the program: --help and --version print and
// create nothing; a folder it cannot create is said on standard error, and in a window
// when there is a display, since a menu start shows no terminal.
TEST_F(Installed, LauncherAnswersHelpAndVersionAndSaysWhyItCannotStart) {
    struct Case {
        const char* name;
        std::string arg;
        bool fileInTheWay; // a file named Vantor in the home folder
        int status;
        std::string said;
    };
    const std::vector<Case> cases = {
        {"help", "--help", false, 0, "usage: vantor-config"},
        {"version", "--version", false, 0, "vantor-config "},
        {"help with a file in the way", "--help", true, 0, "usage: vantor-config"},
        {"a file named Vantor", "-log", true, 1, "a file of that name is in the way"},
    };
    for (const Case& c : cases) {
        TempDir home;
        if (c.fileInTheWay)
            WriteFile(home.file("Vantor"), "notes");
        const Output out =
            Shell("cd '" + home.path() + "' && env HOME='" + home.path() +
                  "' VANTOR_HOME= DISPLAY= WAYLAND_DISPLAY= '" + bin("vantor-config-launch") + "' " + c.arg);
        EXPECT_EQ(out.status, c.status) << c.name << ": " << out.text;
        EXPECT_NE(out.text.find(c.said), std::string::npos) << c.name << ": " << out.text;
        EXPECT_EQ(home.files(), c.fileInTheWay ? std::vector<std::string>{"Vantor"} : std::vector<std::string>{})
            << c.name;
    }

    // With a display the reason is shown in the program's own window.
    if (!std::getenv("DISPLAY") || Shell("command -v xdotool").status != 0)
        GTEST_SKIP() << "no X display with xdotool to see the window";
    TempDir home;
    WriteFile(home.file("Vantor"), "notes");
    Process launcher({bin("vantor-config-launch")}, home.path(),
                     {"HOME=" + home.path(), "VANTOR_HOME=", "QT_QPA_PLATFORM=xcb"});
    const Output window = Shell("timeout 20 xdotool search --sync --onlyvisible --name '^Vantor Config$'");
    EXPECT_EQ(window.status, 0) << window.text;
    Shell("xdotool search --name '^Vantor Config$' windowkill");
    ASSERT_TRUE(launcher.wait(10s));
    EXPECT_EQ(launcher.exitCode(), 1);
}
