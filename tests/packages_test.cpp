// The two packages: the Debian package, built with cpack, unpacked and its
// programs run; and the DOS package MODE13.ZIP, its FreeDOS layout, its
// DOS texts, its bytes that a second build gives again, and its programs
// drawing from C:\BIN in DOSBox as the host draws.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <sstream>

#include "tests/support/dosbox.hpp"
#include "tests/support/png.hpp"
#include "tests/support/process.hpp"

using namespace test_support;

namespace {

const std::string kSource = MODE13_SOURCE_DIR;
const std::string kBuild = MODE13_BUILD_TREE;
const std::string kVersion = MODE13_KIT_VERSION;

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The calls that both package tests draw: every tool, a ring wrapping at
// the left edge and a palette entry changed.
const std::vector<Call> kPicture = {
    {"HUEMIXER", " 200,63,40,0"}, {"ORBSHADE", " 160,100,50,200,3"}, {"RULEPLOT", " 10,20,300,150,4"},
    {"RINGPLOT", " 0,100,40,14"}, {"DOT_PLOT", " 319,199,15"},
};

// A value in this build's CMake cache ("" when it has none): NAME:TYPE=VALUE.
std::string cached(const std::string& name) {
    const std::string cache = read_text(kBuild + "/CMakeCache.txt");
    const std::regex entry("(?:^|\n)" + name + ":[A-Z]+=([^\n]*)");
    std::smatch match;
    return std::regex_search(cache, match, entry) ? match[1].str() : "";
}

bool have_dpkg_dev() {
    for (const char* tool : {"dpkg-deb", "dpkg-shlibdeps", "dpkg"})
        if (find_in_path(tool).empty()) return false;
    return true;
}

// The file name cpack gives this build's Debian package.
std::string debian_package_name() {
    const RunResult arch = run(find_in_path("dpkg"), {"--print-architecture"}, "");
    return "mode13-kit_" + kVersion + "_" + arch.out.substr(0, arch.out.find('\n')) + ".deb";
}

// Runs cpack for the Debian package in directory `cwd` under `umask`, with
// `options` (such as -B OUT); the package's path is `out`/NAME.
RunResult pack(const std::string& cwd, const std::string& umask, const std::vector<std::string>& options) {
    std::vector<std::string> args{"-c",       "cd \"$1\" && umask \"$2\" && shift 2 && exec \"$@\"",
                                  "sh",       cwd,
                                  umask,      MODE13_CPACK_COMMAND,
                                  "-G",       "DEB",
                                  "--config", kBuild + "/CPackConfig.cmake"};
    args.insert(args.end(), options.begin(), options.end());
    return run("/bin/sh", args, "");
}

// The value of one field of a package's control file ("" when it lacks it).
std::string field_of(const std::string& deb, const std::string& field) {
    const RunResult r = run(find_in_path("dpkg-deb"), {"-f", deb, field}, "");
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out.substr(0, r.out.find('\n'));
}

TEST(DebianPackage, HoldsTheKitWithComputedDependsAndItsProgramsRun) {
    if (!have_dpkg_dev()) GTEST_SKIP() << "dpkg-deb, dpkg-shlibdeps or dpkg is not installed (Debian package dpkg-dev)";
    TempDir dir;
    const RunResult packed = pack(dir.path(), "022", {"-B", dir.file("out")});
    ASSERT_EQ(packed.status, 0) << packed.out << packed.err;
    const std::string deb = dir.file("out/" + debian_package_name());
    ASSERT_TRUE(std::filesystem::exists(deb)) << packed.out;

    EXPECT_EQ(field_of(deb, "Package"), "mode13-kit");
    EXPECT_EQ(field_of(deb, "Version"), kVersion);
    const std::string maintainer = cached("MODE13_MAINTAINER");
    ASSERT_NE(maintainer, "") << "no MODE13_MAINTAINER in " << kBuild << "/CMakeCache.txt";
    EXPECT_EQ(field_of(deb, "Maintainer"), maintainer);
    ASSERT_EQ(run(find_in_path("dpkg-deb"), {"-x", deb, dir.file("root")}, "").status, 0);

    // Depends names the libraries the programs load: libspng always. The
    // window's helper is a program of its own that only MODE13 view starts,
    // so SDL2, where it was linked, is a Recommends, beside bash-completion.
    const std::string usr = dir.file("root/usr");
    const std::string depends = field_of(deb, "Depends"), recommends = field_of(deb, "Recommends");
    EXPECT_TRUE(std::regex_search(depends, std::regex("libspng0? \\(>= [^)]+\\)"))) << depends;
    EXPECT_TRUE(contains(depends, "libc6")) << depends;
    EXPECT_FALSE(contains(depends, "libsdl2")) << depends;
    EXPECT_FALSE(contains(depends, "bash-completion")) << depends;
    EXPECT_EQ(recommends.rfind("bash-completion", 0), 0u) << recommends;
    const bool needs_sdl = std::filesystem::exists(usr + "/libexec/mode13-kit/mode13-view") &&
                           contains(read_text(usr + "/libexec/mode13-kit/mode13-view"), "libSDL2-2.0.so.0");
    EXPECT_EQ(contains(recommends, "libsdl2"), needs_sdl) << recommends;

    for (const char* file : {"share/man/man1/ORBSHADE.1.gz", "share/man/man5/mode13-adapter.5.gz",
                             "share/bash-completion/completions/MODE13", "share/zsh/vendor-completions/_MODE13",
                             "share/fish/vendor_completions.d/MODE13.fish", "share/doc/mode13-kit/README.md",
                             "share/doc/mode13-kit/docs/photo.png", "share/doc/mode13-kit/examples/sunset.sh",
                             "share/doc/mode13-kit/changelog.gz"})
        EXPECT_TRUE(std::filesystem::exists(usr + "/" + file)) << file;
    // The playground page, where the build made it.
    EXPECT_EQ(std::filesystem::exists(usr + "/share/mode13-kit/playground/mode13-playground.html"),
              std::filesystem::exists(kBuild + "/web/mode13-playground.html"));
    // lintian's override for the statically linked programs, where they
    // are (a program linked dynamically names its interpreter).
    const RunResult headers = run(find_in_path("readelf"), {"--program-headers", usr + "/bin/MODE13"}, "");
    ASSERT_EQ(headers.status, 0) << headers.err;
    const bool static_programs = !contains(headers.out, "program interpreter");
    EXPECT_EQ(std::filesystem::exists(usr + "/share/lintian/overrides/mode13-kit"), static_programs);
    EXPECT_TRUE(contains(read_text(usr + "/share/doc/mode13-kit/copyright"), "License: MIT"));
    // The changelog: this version, by the package's maintainer.
    const RunResult changelog =
        run("/bin/sh", {"-c", "exec gzip -dc \"$1\"", "sh", usr + "/share/doc/mode13-kit/changelog.gz"}, "");
    EXPECT_EQ(changelog.out.rfind("mode13-kit (" + kVersion + ") ", 0), 0u) << changelog.out;
    EXPECT_TRUE(contains(changelog.out, "\n -- " + maintainer + "  ")) << changelog.out;

    // The packaged programs draw into a fresh adapter and show it as a PNG.
    const std::string adapter = dir.file("picture.adapter");
    ASSERT_EQ(run(usr + "/bin/MODE13", {"init"}, adapter).status, 0);
    for (const Call& call : kPicture)
        EXPECT_EQ(run(usr + "/bin/" + call.program, {call.tail.substr(1)}, adapter).status, 0);
    const RunResult version = run(usr + "/bin/MODE13", {"--version"}, "");
    EXPECT_EQ(version.out, "MODE13 kit " + kVersion + "\n");
    ASSERT_EQ(run(usr + "/bin/MODE13", {"png", dir.file("picture.png")}, adapter).status, 0);
    const DecodedPng png = decode_png(read_file(dir.file("picture.png")));
    ASSERT_EQ(png.indices.size(), 64000u);
    EXPECT_EQ(png.indices[199 * 320 + 319], 15);
    EXPECT_EQ(png.indices[20 * 320 + 10], 4);
    EXPECT_EQ(png.palette[200 * 3 + 0], 255);  // 63 widened to 8 bits
}

// Two runs of cpack, under different umasks, make the same bytes; and
// cpack leaves nothing where it was called: the package goes into the
// build tree.
TEST(DebianPackage, IsTheSameBytesOnEveryRunAndLeavesNothingWhereCalled) {
    if (!have_dpkg_dev()) GTEST_SKIP() << "dpkg-deb, dpkg-shlibdeps or dpkg is not installed (Debian package dpkg-dev)";
    TempDir dir;
    const std::string name = debian_package_name();
    for (const char* umask : {"022", "077"}) {
        const RunResult packed = pack(dir.path(), umask, {"-B", dir.file(std::string("umask-") + umask)});
        ASSERT_EQ(packed.status, 0) << packed.out << packed.err;
    }
    EXPECT_TRUE(read_file(dir.file("umask-022/" + name)) == read_file(dir.file("umask-077/" + name)));

    const std::string caller = dir.file("caller");
    std::filesystem::create_directory(caller);
    const RunResult packed = pack(caller, "022", {});
    ASSERT_EQ(packed.status, 0) << packed.out << packed.err;
    EXPECT_TRUE(std::filesystem::is_empty(caller));
    EXPECT_TRUE(read_file(kBuild + "/" + name) == read_file(dir.file("umask-022/" + name)));
}

// lintian, as Debian's archive runs it, finds no error and no warning, even
// pedantic.
TEST(DebianPackage, LintianHasNothingToSay) {
    if (!have_dpkg_dev()) GTEST_SKIP() << "dpkg-deb, dpkg-shlibdeps or dpkg is not installed (Debian package dpkg-dev)";
    const std::string lintian = find_in_path("lintian");
    if (lintian.empty()) GTEST_SKIP() << "lintian is not installed (Debian package lintian)";
    TempDir dir;
    const RunResult packed = pack(dir.path(), "022", {"-B", dir.file("out")});
    ASSERT_EQ(packed.status, 0) << packed.out << packed.err;
    const RunResult verdict =
        run(lintian, {"--pedantic", dir.file("out/" + debian_package_name())}, "", {"HOME=" + dir.file("home")});
    EXPECT_EQ(verdict.status, 0) << verdict.out << verdict.err;
    std::istringstream lines(verdict.out);
    for (std::string line; std::getline(lines, line);)
        EXPECT_FALSE(line.rfind("E: ", 0) == 0 || line.rfind("W: ", 0) == 0) << line;
}

std::string dos_package() { return dos_dir() + "/MODE13.ZIP"; }

// Makes the DOS package afresh, laid out in a stage of its own.
RunResult make_dos_package(const TempDir& dir, const std::string& name) {
    return run(MODE13_CMAKE_COMMAND,
               {"-DSTAGE=" + dir.file(name + "-stage"), "-DZIP=" + dir.file(name), "-P",
                kBuild + "/packaging/make_dos_package.cmake"},
               "");
}

std::vector<std::string> names_in_zip(const std::string& zip) {
    const RunResult listed = run(find_in_path("unzip"), {"-Z1", zip}, "");
    EXPECT_EQ(listed.status, 0) << listed.err;
    std::vector<std::string> names;
    std::istringstream in(listed.out);
    for (std::string line; std::getline(in, line);) names.push_back(line);
    return names;
}

std::vector<std::string> dos_build_files(const std::string& extension) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dos_dir()))
        if (entry.path().extension() == extension) names.push_back(entry.path().filename());
    return names;
}

// The text of a DOS text file read back into UTF-8 with LF line ends, after
// checking that every line ends in CR LF and has at most 79 characters.
std::string checked_dos_text(const std::string& path) {
    const std::string text = read_text(path);
    std::string utf8;
    size_t line_start = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n') {
            ADD_FAILURE() << path << ": a line end without CR at byte " << i;
        } else if (text[i] == '\r') {
            if (i + 1 >= text.size() || text[i + 1] != '\n') ADD_FAILURE() << path << ": a CR without LF at byte " << i;
            EXPECT_LE(i - line_start, 79u) << path << ": line at byte " << line_start << " is wider than the screen";
            utf8 += utf8_of((text.substr(line_start, i - line_start) + "$").c_str()) + "\n";
            line_start = i + 2;
            ++i;
        }
    }
    EXPECT_EQ(line_start, text.size()) << path << ": the last line has no CR LF";
    return utf8;
}

TEST(DosPackage, HasTheFreeDosLayoutWithDosNamesAndDosTexts) {
    SKIP_WITHOUT_DOS_BUILD();
    if (find_in_path("unzip").empty()) GTEST_SKIP() << "unzip is not installed (Debian package unzip)";
    const std::vector<std::string> names = names_in_zip(dos_package());
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));

    std::vector<std::string> expected{"APPINFO/MODE13.LSM", "DOC/MODE13/LICENSE.TXT", "DOC/MODE13/MODE13.TXT"};
    for (const std::string& program : dos_build_files(".EXE")) expected.push_back("BIN/" + program);
    for (const std::string& batch : dos_build_files(".BAT")) expected.push_back("DOC/MODE13/" + batch);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names, expected);
    for (const char* program : {"DOT_PLOT", "RULEPLOT", "RINGPLOT", "ORBSHADE", "HUEMIXER", "MODE13", "VGASAVE"})
        EXPECT_NE(std::find(names.begin(), names.end(), std::string("BIN/") + program + ".EXE"), names.end())
            << program;
    const std::regex dos_name("[A-Z0-9_-]{1,8}(\\.[A-Z0-9_-]{1,3})?");
    for (const std::string& name : names) {
        std::istringstream parts(name);
        for (std::string part; std::getline(parts, part, '/');)
            EXPECT_TRUE(std::regex_match(part, dos_name)) << name << ": " << part << " is no upper-case 8.3 name";
    }

    TempDir dir;
    const std::string c = dir.file("c");
    ASSERT_EQ(run(find_in_path("unzip"), {"-q", dos_package(), "-d", c}, "").status, 0);
    for (const std::string& program : dos_build_files(".EXE"))
        EXPECT_TRUE(read_file(c + "/BIN/" + program) == read_file(dos_dir() + "/" + program)) << program;

    // The manual and the licence are their sources in code page 437, and
    // the manual uses that code page (box lines, the German messages).
    EXPECT_EQ(checked_dos_text(c + "/DOC/MODE13/MODE13.TXT"), read_text(kSource + "/packaging/MODE13.TXT"));
    EXPECT_EQ(checked_dos_text(c + "/DOC/MODE13/LICENSE.TXT"), read_text(kSource + "/LICENSE"));
    const std::string manual = read_text(c + "/DOC/MODE13/MODE13.TXT");
    EXPECT_TRUE(contains(manual, "\xC9\xCD\xCD") && contains(manual, "Gr\x81n-Anteil"));

    // The LSM record: Begin3, the fields, End.
    const std::string lsm = checked_dos_text(c + "/APPINFO/MODE13.LSM");
    EXPECT_EQ(lsm.rfind("Begin3\n", 0), 0u) << lsm;
    EXPECT_TRUE(lsm.size() >= 4 && lsm.compare(lsm.size() - 4, 4, "End\n") == 0) << lsm;
    EXPECT_TRUE(std::regex_search(lsm, std::regex("\nVersion: +" + kVersion + "\n"))) << lsm;
    EXPECT_TRUE(std::regex_search(lsm, std::regex("\nEntered-date: +[0-9]{4}-[0-9]{2}-[0-9]{2}\n"))) << lsm;
    for (const char* field : {"Title", "Description", "Keywords", "Author", "Maintained-by"})
        EXPECT_TRUE(std::regex_search(lsm, std::regex(std::string("\n") + field + ": +[^ \n]"))) << field;
    EXPECT_TRUE(contains(lsm, "\nPlatforms:      DOS\n") && contains(lsm, "\nCopying-policy: MIT\n")) << lsm;
    EXPECT_TRUE(contains(lsm, "\nMaintained-by:  " + cached("MODE13_MAINTAINER") + "\n")) << lsm;
}

// The indented lines from the first "    @ECHO OFF" to the next empty line:
// the picture batch file that a text shows.
std::string picture_batch_file_of(const std::string& text) {
    const size_t start = text.find("\n    @ECHO OFF\n");
    if (start == std::string::npos) return "";
    return text.substr(start + 1, text.find("\n\n", start) - start);
}

// The manual on DOS and the README show the same picture batch file,
// ending as a picture must: waiting for a key and back to the text screen.
TEST(DosPackage, TheManualShowsThePictureBatchFileAsTheReadmeDoes) {
    const std::string manual = picture_batch_file_of(read_text(kSource + "/packaging/MODE13.TXT"));
    EXPECT_EQ(manual, picture_batch_file_of(read_text(kSource + "/README.md")));
    const std::string ending = "\n    VGASAVE PICTURE.M13\n    PAUSE >NUL\n    MODE13 3\n";
    EXPECT_TRUE(manual.size() > ending.size() && manual.ends_with(ending)) << manual;
}

TEST(DosPackage, IsTheSameBytesOnEveryBuild) {
    SKIP_WITHOUT_DOS_BUILD();
    TempDir dir;
    // Laid out afresh twice, and after the build's own: every file staged
    // anew, with times of its own.
    for (const char* name : {"FIRST.ZIP", "SECOND.ZIP"}) {
        const RunResult made = make_dos_package(dir, name);
        ASSERT_EQ(made.status, 0) << made.out << made.err;
    }
    EXPECT_TRUE(read_file(dir.file("FIRST.ZIP")) == read_file(dir.file("SECOND.ZIP")));
    EXPECT_TRUE(read_file(dir.file("FIRST.ZIP")) == read_file(dos_package()));
}

TEST(DosPackage, UnzippedOntoCDrawsFromCBinAsTheHostDraws) {
    SKIP_WITHOUT_DOSBOX();
    if (find_in_path("unzip").empty()) GTEST_SKIP() << "unzip is not installed (Debian package unzip)";
    TempDir dir;
    const std::string c = dir.file("c");
    ASSERT_EQ(run(find_in_path("unzip"), {"-q", dos_package(), "-d", c}, "").status, 0);
    std::filesystem::create_directory(c + "/WORK");
    // From C:\WORK, where no program lies, with C:\BIN alone on the PATH.
    std::string batch = "@ECHO OFF\r\nPATH C:\\BIN\r\nCD \\WORK\r\nMODE13\r\n";
    for (const Call& call : kPicture) batch += call.program + call.tail + "\r\n";
    batch += "VGASAVE PIC.M13\r\nMODE13 3\r\nECHO DONE >DONE.TXT\r\n";
    write_file(c + "/DRAW.BAT", std::vector<uint8_t>(batch.begin(), batch.end()));
    ASSERT_TRUE(run_batch_in_dosbox(c, "DRAW.BAT"));
    ASSERT_TRUE(std::filesystem::exists(c + "/WORK/DONE.TXT")) << "the batch file did not run to its end";
    ASSERT_TRUE(std::filesystem::exists(c + "/WORK/PIC.M13")) << "the packaged programs were not found on C:\\BIN";

    const SessionResult host = run_on_host(kPicture);
    ASSERT_EQ(host.outcomes.size(), kPicture.size());
    EXPECT_EQ(adapter_difference(read_file(c + "/WORK/PIC.M13"), host.outcomes.back().adapter), "");
}

}  // namespace
