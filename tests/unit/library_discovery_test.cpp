// Finding the library registered for the OpenPort 2.0 in ~/.passthru, and
// loading it, on temporary home folders with real JSON files and real small
// libraries.
#include <string.h>
#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "passthru/library_loader.h"
#include "platform/platform.h"
#include "platform/registration_posix.h"
#include "registration_file.h"
#include "test_support.h"

namespace {

// The build passes in the paths of the library and its variants as macros, so the tests do not
// depend on the folder they run from.
const char kFullLibrary[] = FAKE_PASSTHRU_FULL_PATH;

// Pairs the exported name to look up with the path of the library built without it, so a test can
// confirm that the variant really lacks that name.
struct Variant {
    const char *missing;
    const char *path;
};

// Each lacks one of the entry points that the logger calls.
const Variant kLackingCalled[] = {
    {"PassThruOpen", FAKE_PASSTHRU_WITHOUT_PASSTHRUOPEN_PATH},
    {"PassThruConnect", FAKE_PASSTHRU_WITHOUT_PASSTHRUCONNECT_PATH},
    {"PassThruDisconnect", FAKE_PASSTHRU_WITHOUT_PASSTHRUDISCONNECT_PATH},
    {"PassThruClose", FAKE_PASSTHRU_WITHOUT_PASSTHRUCLOSE_PATH},
    {"PassThruWriteMsgs", FAKE_PASSTHRU_WITHOUT_PASSTHRUWRITEMSGS_PATH},
    {"PassThruStartMsgFilter", FAKE_PASSTHRU_WITHOUT_PASSTHRUSTARTMSGFILTER_PATH},
    {"PassThruReadMsgs", FAKE_PASSTHRU_WITHOUT_PASSTHRUREADMSGS_PATH},
    {"PassThruIoctl", FAKE_PASSTHRU_WITHOUT_PASSTHRUIOCTL_PATH},
};

// Kept out of the list above because its lack is accepted: the library loads and the table entry
// stays null.
const char kLackingVoltage[] = FAKE_PASSTHRU_WITHOUT_PASSTHRUSETPROGRAMMINGVOLTAGE_PATH;

// A registration that matches the wanted device, so a test using it varies only the library path.
std::string OpenPort(const std::string &library) {
    return RegistrationJson(kCableVendor, kCableName, library);
}

// ---------------------------------------------------------------------------
// ReadRegistration: one file's text.

struct RegistrationCase {
    const char *label;
    std::string text;
    // 0 when the file gives a usable path. kRegistrationOther means the file is not a valid
    // registration of this device and the search may go on; kRegistrationRefused means it is one,
    // but its path cannot be used.
    int result;
    // Compared only when the result is 0; otherwise the caller's buffer must stay as it was.
    std::string path;
};

// GoogleTest finds this overload by the argument's type and prints the label in place of the bytes
// of the struct.
void PrintTo(const RegistrationCase &c, std::ostream *os) {
    *os << c.label;
}

std::vector<RegistrationCase> RegistrationCases() {
    return {
        {"Absolute", OpenPort("/opt/j2534/op20.so"), 0, "/opt/j2534/op20.so"},
        {"Home", OpenPort("~/lib.so"), 0, "/home/someone/lib.so"},
        {"HomeDeeper", OpenPort("~/.passthru/lib/op20.so"), 0,
         "/home/someone/.passthru/lib/op20.so"},
        {"ExtraFields",
         "{\"NAME\": \"OpenPort 2.0 J2534 ISO/CAN/VPW/PWM\", \"VENDOR\": \"Tactrix Inc.\", "
         "\"FUNCTION_LIB\": \"/x.so\", \"PROTOCOLS\": [\"CAN\"], \"CONFIG\": {\"a\": 1}}",
         0, "/x.so"},
        {"OtherDevice", RegistrationJson("Drew Technologies", "Mongoose", "/x.so"),
         kRegistrationOther, ""},
        {"NameCaseDiffers",
         RegistrationJson(kCableVendor, "openport 2.0 j2534 iso/can/vpw/pwm", "/x.so"),
         kRegistrationOther, ""},
        {"VendorAndNameSwapped", RegistrationJson(kCableName, kCableVendor, "/x.so"),
         kRegistrationOther, ""},
        {"NameOnlyTheKey",
         RegistrationJson("", "Tactrix Inc. - OpenPort 2.0 J2534 ISO/CAN/VPW/PWM", "/x.so"),
         kRegistrationOther, ""},
        {"InvalidJson", "{\"NAME\": \"OpenPort", kRegistrationOther, ""},
        {"Empty", "", kRegistrationOther, ""},
        {"Array", "[" + OpenPort("/x.so") + "]", kRegistrationOther, ""},
        {"String", "\"/x.so\"", kRegistrationOther, ""},
        {"MissingName", "{\"VENDOR\": \"Tactrix Inc.\", \"FUNCTION_LIB\": \"/x.so\"}",
         kRegistrationOther, ""},
        {"MissingVendor",
         "{\"NAME\": \"OpenPort 2.0 J2534 ISO/CAN/VPW/PWM\", \"FUNCTION_LIB\": \"/x.so\"}",
         kRegistrationOther, ""},
        {"MissingLibrary",
         "{\"NAME\": \"OpenPort 2.0 J2534 ISO/CAN/VPW/PWM\", \"VENDOR\": \"Tactrix Inc.\"}",
         kRegistrationOther, ""},
        {"NumberName", "{\"NAME\": 5, \"VENDOR\": \"Tactrix Inc.\", \"FUNCTION_LIB\": \"/x.so\"}",
         kRegistrationOther, ""},
        {"NullVendor",
         "{\"NAME\": \"OpenPort 2.0 J2534 ISO/CAN/VPW/PWM\", \"VENDOR\": null, "
         "\"FUNCTION_LIB\": \"/x.so\"}",
         kRegistrationOther, ""},
        {"ArrayLibrary",
         "{\"NAME\": \"OpenPort 2.0 J2534 ISO/CAN/VPW/PWM\", \"VENDOR\": \"Tactrix Inc.\", "
         "\"FUNCTION_LIB\": [\"/x.so\"]}",
         kRegistrationOther, ""},
        {"Relative", OpenPort("lib.so"), kRegistrationRefused, ""},
        {"DotRelative", OpenPort("./lib.so"), kRegistrationRefused, ""},
        {"TildeWithoutSlash", OpenPort("~lib.so"), kRegistrationRefused, ""},
        {"EmptyLibrary", OpenPort(""), kRegistrationRefused, ""},
        {"NulInLibrary", OpenPort("/x\\u0000.so"), kRegistrationRefused, ""},
    };
}

// Has no state of its own; it only carries the parameter.
class ReadRegistrationTest : public testing::TestWithParam<RegistrationCase> {};

TEST_P(ReadRegistrationTest, ReadsOneFile) {
    const RegistrationCase &c = GetParam();
    char path[256];
    // A marker that no case expects as a path, so any write to the buffer on a failing case shows
    // up in the last check.
    strcpy(path, "untouched");
    EXPECT_EQ(c.result, ReadRegistration(c.text.data(), c.text.size(), kDeviceKey, "/home/someone",
                                         path, sizeof path));
    EXPECT_EQ(c.result == 0 ? c.path : std::string("untouched"), path);
}

INSTANTIATE_TEST_SUITE_P(Texts, ReadRegistrationTest, testing::ValuesIn(RegistrationCases()),
                         [](const testing::TestParamInfo<RegistrationCase> &info) {
                             return std::string(info.param.label);
                         });

// A plain test may share the name of the parameterized suite, since those tests are registered
// with the prefix "Texts/".
TEST(ReadRegistrationTest, APathThatDoesNotFitIsRefused) {
    std::string text = OpenPort("/abcdefgh.so"); // 12 characters and the terminator
    char path[32];
    EXPECT_EQ(0, ReadRegistration(text.data(), text.size(), kDeviceKey, "/h", path, 13));
    EXPECT_STREQ("/abcdefgh.so", path);
    strcpy(path, "untouched");
    // One byte less leaves no room for the terminator. The path must be refused whole, not cut
    // short, since a shortened path could name another file.
    EXPECT_EQ(kRegistrationRefused,
              ReadRegistration(text.data(), text.size(), kDeviceKey, "/h", path, 12));
    EXPECT_STREQ("untouched", path);
    // Shows that the length is measured after the home folder is put in. "~/a.so" as written has 6
    // characters and would fit in 7 bytes with its terminator, but the expanded "/h/a.so" needs 8.
    std::string home = OpenPort("~/a.so"); // "/h" + "/a.so": 7 and the terminator
    EXPECT_EQ(0, ReadRegistration(home.data(), home.size(), kDeviceKey, "/h", path, 8));
    EXPECT_STREQ("/h/a.so", path);
    EXPECT_EQ(kRegistrationRefused,
              ReadRegistration(home.data(), home.size(), kDeviceKey, "/h", path, 7));
}

// The text is bounded by its length and not by a terminator. With the trailing word counted in,
// the JSON is invalid and the file is passed over; with the length shortened by that word, the
// same buffer reads correctly.
TEST(ReadRegistrationTest, ReadsOnlyTheLengthGiven) {
    std::string text = OpenPort("/x.so") + "garbage";
    char path[64];
    EXPECT_EQ(kRegistrationOther,
              ReadRegistration(text.data(), text.size(), kDeviceKey, "/h", path, sizeof path));
    EXPECT_EQ(0, ReadRegistration(text.data(), text.size() - strlen("garbage"), kDeviceKey, "/h",
                                  path, sizeof path));
    EXPECT_STREQ("/x.so", path);
}

// ---------------------------------------------------------------------------
// The home folder, for FindRegisteredLibrary and LoadPassThruLibrary.

class HomeTest : public testing::Test {
  protected:
    void SetUp() override {
        // Stops before the home variable is set, so that no test runs against an empty home path
        // when the temporary folder could not be made.
        ASSERT_FALSE(home_.path().empty());
        variable_.reset(new HomeVariable(home_.path()));
    }
    void TearDown() override {
        // Ends the override while the temporary folder still exists, because the members are
        // destroyed only after TearDown.
        variable_.reset();
    }

    // Not part of SetUp, so that a test can leave the folder out. A failed assertion here returns
    // from this helper only; the test itself carries on.
    void MakeFolder() {
        ASSERT_EQ(0, mkdir(home_.At(".passthru").c_str(), 0700));
    }
    // The file goes inside .passthru, so MakeFolder has to run first.
    void Register(const std::string &file, const std::string &text) {
        WriteFileBytes(home_.At(".passthru/" + file), text);
    }
    int Find(std::string *path) {
        // Filled with zeros, so the path comes back as an empty string when the search fails
        // without writing to the buffer.
        std::vector<char> buffer(kLibraryPathCapacity, '\0');
        int result = FindRegisteredLibrary(kDeviceKey, buffer.data(), buffer.size());
        *path = buffer.data();
        return result;
    }

    TempFolder home_;
    std::unique_ptr<HomeVariable> variable_;
};

// One file to place in .passthru: its name decides whether and in what order it is looked at, its
// text what the lookup makes of it.
struct FileCase {
    std::string name;
    std::string text;
};

// One state of the home folder and what the search must return for it. The expected path is
// compared only when the result is 0.
struct FindCase {
    const char *label;
    // When false, .passthru itself is missing, so such a case must list no files or folders.
    bool makeFolder;
    std::vector<FileCase> files;
    std::vector<std::string> folders; // made inside .passthru
    int result;
    std::string path; // "~" stands for the home folder
};

void PrintTo(const FindCase &c, std::ostream *os) {
    *os << c.label;
}

// Only names ending in exactly ".json" count, taken in byte order: "B.json" comes before "a.json"
// because 'B' is 0x42 and 'a' is 0x61. Files that are unreadable as registrations or belong to
// other devices are passed over, as is a folder with a matching name. The first registration of
// the device decides: if its path is refused, the search fails even when a later file would do.
// The overlong path has 5004 characters: the slash, 5000 letters and ".so".
std::vector<FindCase> FindCases() {
    const std::string other = RegistrationJson("Drew Technologies", "Mongoose", "/other.so");
    return {
        {"NoFolder", false, {}, {}, -1, ""},
        {"EmptyFolder", true, {}, {}, -1, ""},
        {"OtherDevicesOnly", true, {{"a.json", other}, {"b.json", other}}, {}, -1, ""},
        {"TheRightFile", true, {{"op20.json", OpenPort("/lib/op20.so")}}, {}, 0, "/lib/op20.so"},
        {"BesideOthers",
         true,
         {{"a.json", other}, {"m.json", OpenPort("/lib/op20.so")}, {"z.json", other}},
         {},
         0,
         "/lib/op20.so"},
        {"FirstInNameOrderWins",
         true,
         {{"b.json", OpenPort("/second.so")},
          {"a.json", OpenPort("/first.so")},
          {"c.json", OpenPort("/third.so")}},
         {},
         0,
         "/first.so"},
        {"NameOrderIsByteOrder",
         true,
         {{"a.json", OpenPort("/lower.so")}, {"B.json", OpenPort("/upper.so")}},
         {},
         0,
         "/upper.so"},
        {"OnlyJsonFiles", true, {{"a.txt", OpenPort("/text.so")}}, {}, -1, ""},
        {"TxtIgnored",
         true,
         {{"a.txt", OpenPort("/text.so")}, {"b.json", OpenPort("/json.so")}},
         {},
         0,
         "/json.so"},
        {"OtherEndingsIgnored",
         true,
         {{"a.json.bak", OpenPort("/bak.so")},
          {"b.JSON", OpenPort("/upper.so")},
          {"cjson", OpenPort("/nodot.so")},
          {"d.json", OpenPort("/d.so")}},
         {},
         0,
         "/d.so"},
        {"InvalidJsonPassedOver",
         true,
         {{"a.json", "{ not json"}, {"b.json", OpenPort("/b.so")}},
         {},
         0,
         "/b.so"},
        {"MissingFieldPassedOver",
         true,
         {{"a.json", "{\"NAME\": \"OpenPort 2.0 J2534 ISO/CAN/VPW/PWM\", \"VENDOR\": "
                     "\"Tactrix Inc.\"}"},
          {"b.json", OpenPort("/b.so")}},
         {},
         0,
         "/b.so"},
        {"NonStringFieldPassedOver",
         true,
         {{"a.json", "{\"NAME\": \"OpenPort 2.0 J2534 ISO/CAN/VPW/PWM\", \"VENDOR\": "
                     "\"Tactrix Inc.\", \"FUNCTION_LIB\": 7}"},
          {"b.json", OpenPort("/b.so")}},
         {},
         0,
         "/b.so"},
        {"EmptyFilePassedOver",
         true,
         {{"a.json", ""}, {"b.json", OpenPort("/b.so")}},
         {},
         0,
         "/b.so"},
        {"FolderNamedJsonPassedOver",
         true,
         {{"b.json", OpenPort("/b.so")}},
         {"a.json"},
         0,
         "/b.so"},
        {"HomeRelative", true, {{"op20.json", OpenPort("~/lib.so")}}, {}, 0, "~/lib.so"},
        {"RelativeRefused", true, {{"op20.json", OpenPort("lib.so")}}, {}, -1, ""},
        {"RelativeRefusedEvenWithALaterOne",
         true,
         {{"a.json", OpenPort("lib.so")}, {"b.json", OpenPort("/b.so")}},
         {},
         -1,
         ""},
        {"TooLongRefused",
         true,
         {{"a.json", OpenPort("/" + std::string(5000, 'l') + ".so")}},
         {},
         -1,
         ""},
    };
}

// HomeTest already derives from testing::Test, so the parameter comes from WithParamInterface;
// TestWithParam would bring in that base a second time.
class FindRegisteredLibraryTest : public HomeTest, public testing::WithParamInterface<FindCase> {};

TEST_P(FindRegisteredLibraryTest, LooksInThePassthruFolder) {
    const FindCase &c = GetParam();
    if (c.makeFolder) {
        MakeFolder();
    }
    // Files are written in the order listed, which for some cases differs from name order, so
    // taking the first file created would not pass.
    for (const FileCase &file : c.files) {
        Register(file.name, file.text);
    }
    for (const std::string &folder : c.folders) {
        ASSERT_EQ(0, mkdir(home_.At(".passthru/" + folder).c_str(), 0700));
    }
    std::string path;
    EXPECT_EQ(c.result, Find(&path));
    if (c.result == 0) {
        std::string expected = c.path;
        // The temporary home is known only at run time, so the table writes it as "~". With a home
        // of /tmp/h, "~/lib.so" becomes "/tmp/h/lib.so".
        if (expected.compare(0, 1, "~") == 0) {
            expected = home_.path() + expected.substr(1);
        }
        EXPECT_EQ(expected, path);
    }
}

INSTANTIATE_TEST_SUITE_P(Folders, FindRegisteredLibraryTest, testing::ValuesIn(FindCases()),
                         [](const testing::TestParamInfo<FindCase> &info) {
                             return std::string(info.param.label);
                         });

// "/0123456789.so" has 14 characters, so 15 bytes just hold it with the terminator and 14 do not.
// The search reports the refusal as -1, the same value as for nothing found.
TEST_F(HomeTest, APathLongerThanTheBufferIsRefused) {
    MakeFolder();
    Register("op20.json", OpenPort("/0123456789.so"));
    char path[16];
    EXPECT_EQ(0, FindRegisteredLibrary(kDeviceKey, path, 15));
    EXPECT_STREQ("/0123456789.so", path);
    EXPECT_EQ(-1, FindRegisteredLibrary(kDeviceKey, path, 14));
}

// ---------------------------------------------------------------------------
// LoadPassThruLibraryFrom

void ExpectTheFakeLibrary(const PassThruApi &api) {
    // Asserted, not just expected, because the function is called below and a null pointer would
    // crash the test run. The programming voltage entry is left to each caller, since some
    // libraries lack it.
    ASSERT_NE(nullptr, api.PassThruOpen);
    EXPECT_NE(nullptr, api.PassThruConnect);
    EXPECT_NE(nullptr, api.PassThruDisconnect);
    EXPECT_NE(nullptr, api.PassThruClose);
    EXPECT_NE(nullptr, api.PassThruWriteMsgs);
    EXPECT_NE(nullptr, api.PassThruStartMsgFilter);
    EXPECT_NE(nullptr, api.PassThruReadMsgs);
    EXPECT_NE(nullptr, api.PassThruIoctl);
    unsigned long deviceId = 0;
    EXPECT_EQ(STATUS_NOERROR, api.PassThruOpen(nullptr, &deviceId));
    // The id shows that the pointer leads into the small test library and not to some other
    // function.
    EXPECT_EQ((unsigned long)FAKE_PASSTHRU_DEVICE_ID, deviceId);
}

// Fills the table with a byte pattern that is neither null nor a plausible entry, so a failed load
// that clears or partly fills the table can be noticed.
PassThruApi Untouched() {
    PassThruApi api;
    memset(&api, 0x5A, sizeof api);
    return api;
}

// Compares the whole table at once, so a single entry stored before the load was refused is enough
// to fail.
bool IsUntouched(const PassThruApi &api) {
    PassThruApi untouched = Untouched();
    return memcmp(&api, &untouched, sizeof api) == 0;
}

TEST(LoadPassThruLibraryFromTest, FillsTheTableFromTheLibrary) {
    PassThruApi api = Untouched();
    ASSERT_EQ(0, LoadPassThruLibraryFrom(kFullLibrary, &api));
    ExpectTheFakeLibrary(api);
    EXPECT_NE(nullptr, api.PassThruSetProgrammingVoltage);
    // The entries are the library's own.
    void *library = LoadSharedLibrary(kFullLibrary);
    ASSERT_NE(nullptr, library);
    // Loading the same file again in one process gives the library already loaded, so equal
    // addresses show that each entry was stored under its own name. Two entries swapped in the
    // table would still pass the null checks.
    EXPECT_EQ(FindLibraryEntry(library, "PassThruReadMsgs"), (void *)api.PassThruReadMsgs);
    EXPECT_EQ(FindLibraryEntry(library, "PassThruIoctl"), (void *)api.PassThruIoctl);
}

TEST(LoadPassThruLibraryFromTest, RefusesALibraryLackingACalledEntryPoint) {
    for (const Variant &variant : kLackingCalled) {
        SCOPED_TRACE(std::string("lacking ") + variant.missing);
        // Loading the variant directly and looking for the missing name first shows that the
        // refusal below comes from that entry point, and not from a wrong path or a broken build.
        void *library = LoadSharedLibrary(variant.path);
        ASSERT_NE(nullptr, library) << "the variant itself does not load";
        EXPECT_EQ(nullptr, FindLibraryEntry(library, variant.missing));
        PassThruApi api = Untouched();
        EXPECT_EQ(-1, LoadPassThruLibraryFrom(variant.path, &api));
        EXPECT_TRUE(IsUntouched(api));
    }
}

TEST(LoadPassThruLibraryFromTest, AcceptsALibraryLackingOnlyTheProgrammingVoltage) {
    PassThruApi api = Untouched();
    ASSERT_EQ(0, LoadPassThruLibraryFrom(kLackingVoltage, &api));
    ExpectTheFakeLibrary(api);
    EXPECT_EQ(nullptr, api.PassThruSetProgrammingVoltage);
}

TEST(LoadPassThruLibraryFromTest, RefusesWhatIsNotALoadableLibrary) {
    TempFolder folder;
    WriteFileBytes(folder.At("text.so"), "not a library\n");
    // Three ways to fail before any entry point is looked up: no such file, a file that is not a
    // library, and a folder.
    const std::string paths[] = {folder.At("missing.so"), folder.At("text.so"), folder.path()};
    for (const std::string &path : paths) {
        SCOPED_TRACE(path);
        PassThruApi api = Untouched();
        EXPECT_EQ(-1, LoadPassThruLibraryFrom(path.c_str(), &api));
        EXPECT_TRUE(IsUntouched(api));
    }
}

// ---------------------------------------------------------------------------
// LoadPassThruLibrary: the registration, then the library.

TEST_F(HomeTest, LoadsTheRegisteredLibrary) {
    MakeFolder();
    // This file comes first by name but belongs to another device. Its library lacks the
    // programming voltage, so if it were loaded by mistake, the null entry would fail the last
    // check.
    Register("a.json", RegistrationJson("Drew Technologies", "Mongoose", kLackingVoltage));
    Register("b.json", OpenPort(kFullLibrary));
    PassThruApi api = Untouched();
    ASSERT_EQ(0, LoadPassThruLibrary(&api));
    ExpectTheFakeLibrary(api);
    void *library = LoadSharedLibrary(kFullLibrary);
    ASSERT_NE(nullptr, library);
    EXPECT_EQ(FindLibraryEntry(library, "PassThruOpen"), (void *)api.PassThruOpen);
    EXPECT_NE(nullptr, api.PassThruSetProgrammingVoltage);
}

TEST_F(HomeTest, LoadsALibraryGivenAgainstHome) {
    MakeFolder();
    // A copy under another path loads as a library of its own. The device id is the same in both,
    // so only the address comparison at the end tells that the copy in the home folder was loaded.
    std::filesystem::copy_file(kFullLibrary, home_.At("lib.so"));
    Register("op20.json", OpenPort("~/lib.so"));
    PassThruApi api = Untouched();
    ASSERT_EQ(0, LoadPassThruLibrary(&api));
    ExpectTheFakeLibrary(api);
    void *library = LoadSharedLibrary(home_.At("lib.so").c_str());
    ASSERT_NE(nullptr, library);
    EXPECT_EQ(FindLibraryEntry(library, "PassThruOpen"), (void *)api.PassThruOpen);
}

// The same tolerance as when loading from a given path, here reached through the registration.
TEST_F(HomeTest, LoadsALibraryLackingOnlyTheProgrammingVoltage) {
    MakeFolder();
    Register("op20.json", OpenPort(kLackingVoltage));
    PassThruApi api = Untouched();
    ASSERT_EQ(0, LoadPassThruLibrary(&api));
    ExpectTheFakeLibrary(api);
    EXPECT_EQ(nullptr, api.PassThruSetProgrammingVoltage);
}

// Whatever the step that fails, finding the registration, reading its path or loading the library,
// the caller gets -1 and an unchanged table.
TEST_F(HomeTest, LoadFailsWithoutTheRightRegistration) {
    struct LoadCase {
        const char *label;
        bool makeFolder;
        std::vector<FileCase> files;
    };
    // The indexes follow the order of kLackingCalled: 0 lacks PassThruOpen, 6 PassThruReadMsgs and
    // 7 PassThruIoctl, so reordering that list changes these cases. In the last case a complete
    // library is registered second, and loading must still fail: there is no fallback to a later
    // registration.
    const std::vector<LoadCase> cases = {
        {"NoFolder", false, {}},
        {"OtherDevicesOnly",
         true,
         {{"a.json", RegistrationJson("Drew Technologies", "Mongoose", kFullLibrary)}}},
        {"LibraryFileMissing", true, {{"a.json", OpenPort(home_.At("missing.so"))}}},
        {"HomeLibraryMissing", true, {{"a.json", OpenPort("~/missing.so")}}},
        {"RelativeLibrary", true, {{"a.json", OpenPort("lib.so")}}},
        {"LackingReadMsgs", true, {{"a.json", OpenPort(kLackingCalled[6].path)}}},
        {"LackingOpen", true, {{"a.json", OpenPort(kLackingCalled[0].path)}}},
        {"FirstMatchLacksAnEntryPoint",
         true,
         {{"a.json", OpenPort(kLackingCalled[7].path)}, {"b.json", OpenPort(kFullLibrary)}}},
    };
    // A relative path must not load a library that the working directory holds.
    TempFolder cwdFolder;
    // Without a real library of that name here, the relative case would fail merely because the
    // file is missing and would prove nothing.
    std::filesystem::copy_file(kFullLibrary, cwdFolder.At("lib.so"));
    // Declared after the temporary folder, so it is destroyed before that folder is.
    WorkingDirectory cwd(cwdFolder.path());
    for (const LoadCase &c : cases) {
        SCOPED_TRACE(c.label);
        // The cases share one home folder, so files left by the case before would be found by the
        // next. Removing a folder that does not exist is not an error, which covers the first
        // case.
        std::filesystem::remove_all(home_.At(".passthru"));
        if (c.makeFolder) {
            MakeFolder();
        }
        for (const FileCase &file : c.files) {
            Register(file.name, file.text);
        }
        // A fresh pattern for each case, so that a table changed by one case cannot affect the
        // check of the next.
        PassThruApi api = Untouched();
        EXPECT_EQ(-1, LoadPassThruLibrary(&api));
        EXPECT_TRUE(IsUntouched(api));
    }
}

} // namespace
