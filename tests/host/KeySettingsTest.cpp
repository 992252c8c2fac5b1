/*
 * Checks the named key settings, the reading of a key file and the choice of the start-up key. Set
 * writes a field by its name, ReadKeyFile turns a file into a key or throws, and StartupKey asks
 * an installed source first and the assembly key setting otherwise. The current settings and the
 * source are shared by the whole process, so the last test clears both before and after its work.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "crypto/KeySettings.h"
#include "tests/host/OpenSsl.h"

using namespace Quillan::Core;

namespace {

TEST(KeySettings, DefaultsAndSettingByName) {
    KeySettings k;
    EXPECT_EQ(k.streamDefaultKey, "mossy_lantern_9q");
    EXPECT_EQ(k.developmentKey, "sapphireKiln7Qx.");
    EXPECT_EQ(k.analyticsKey, "3f8e2b7d0c9a41e6b5d2f7a8");
    EXPECT_EQ(k.assemblyKey, "");
    struct Case {
        std::string name;
        std::string KeySettings::*field;
    };
    const Case cases[] = {{"stream-default-key", &KeySettings::streamDefaultKey},
                          {"development-key", &KeySettings::developmentKey},
                          {"analytics-key", &KeySettings::analyticsKey},
                          {"assembly-key", &KeySettings::assemblyKey}};
    // A name added to KeySettings without a row here stops the test.
    ASSERT_EQ(KeySettings::Names().size(), std::size(cases));
    for (const auto& c : cases) {
        EXPECT_TRUE(k.Set(c.name, "value of " + c.name));
        EXPECT_EQ(k.*c.field, "value of " + c.name);
    }
    KeySettings before = k;
    EXPECT_FALSE(k.Set("stream-key", "x"));
    EXPECT_EQ(k.streamDefaultKey, before.streamDefaultKey);
}

TEST(KeySettings, ReadKeyFile) {
    auto dir = testutil::TempDir();
    struct Case {
        std::string content, key;
    };
    // Only one line end is removed, LF or CRLF, and spaces stay: a key followed by a space and two
    // newlines keeps the space and one newline.
    for (const Case& c : {Case{"0123456789abcdef", "0123456789abcdef"}, Case{"0123456789abcdef\n", "0123456789abcdef"},
                          Case{"0123456789abcdef\r\n", "0123456789abcdef"}, Case{"钥匙 with space \n\n", "钥匙 with space \n"}}) {
        testutil::WriteFile(dir / "key", c.content);
        EXPECT_EQ(KeySettings::ReadKeyFile((dir / "key").string()), c.key);
    }
    // A lone newline leaves an empty key, which is refused like a missing file, with the file's
    // name in the message.
    testutil::WriteFile(dir / "empty", std::string("\n"));
    for (const char* name : {"empty", "missing"}) {
        try {
            KeySettings::ReadKeyFile((dir / name).string());
            ADD_FAILURE() << name;
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(name), std::string::npos) << e.what();
        }
    }
}

TEST(KeySettings, StartupKeyComesFromTheInstalledSourceElseTheSetting) {
    KeySettings::Current() = KeySettings{};
    SetStartupKeySource(nullptr);
    EXPECT_EQ(StartupKey(), std::nullopt);
    KeySettings::Current().assemblyKey = "from-the-settings";
    EXPECT_EQ(StartupKey(), "from-the-settings");
    SetStartupKeySource([] { return std::optional<std::string>("from-the-component"); });
    EXPECT_EQ(StartupKey(), "from-the-component");
    // The assembly key is still set here, so this shows that an empty answer from the source does
    // not fall through to the setting.
    SetStartupKeySource([] { return std::optional<std::string>(); });
    EXPECT_EQ(StartupKey(), std::nullopt) << "an installed source answers alone";
    SetStartupKeySource(nullptr);
    KeySettings::Current() = KeySettings{};
}

}  // namespace
