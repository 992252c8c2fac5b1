// Damaged script assemblies: whatever was damaged, the start-up either refuses
// the image with its two error lines or the game runs; the process never
// aborts. Damage is what a bad download or disk does to the encrypted file:
// one changed byte garbles the whole 16-byte block it decrypts to.

#include "Fixture.h"
#include "scripting/runtime/ImageCheck.h"

using namespace scripthost_test;

namespace {

const std::string kErrorTag = "<color=#db4259>[Quillan Error]</color> ";
const std::string kLoadError = kErrorTag + "加载热更DLL错误：\n";
const std::string kFailLine = kErrorTag +
    "加载热更DLL失败，请确保HotUpdateResources/Dll里面有HotUpdateScripts.bytes文件，并且Build Bundle后将DLC传入服务器";

class DamagedAssembly : public HostTest {
protected:
    std::vector<std::uint8_t> Encrypted() { return ReadFile(kDir + "HotUpdateScripts.test.bytes"); }

    enum class Outcome { Refused, Ran };

    // Runs the start-up over `bytes` as the hand-over does (load, then every
    // script type looked at, then the entry point and a few frames).
    Outcome Start(std::vector<std::uint8_t> bytes, std::string* refusal = nullptr) {
        log.Clear();
        InitQuillan::Success = false;
        resource.bytes = std::make_shared<std::vector<std::uint8_t>>(std::move(bytes));
        resource.Install();
        init->Load();
        if (!InitQuillan::Success) {
            std::vector<std::string> errors;
            for (const auto& l : log.Lines())
                if (l.level == virel::LogLevel::Error) errors.push_back(l.text);
            // The stream may have said first why it could not read.
            EXPECT_GE(errors.size(), 2u);
            if (errors.size() >= 2) {
                const std::string& load = errors[errors.size() - 2];
                EXPECT_EQ(load.rfind(kLoadError, 0), 0u) << load;
                EXPECT_EQ(errors.back(), kFailLine);
                if (refusal) *refusal = load;
            }
            return Outcome::Refused;
        }
        auto& domain = *InitQuillan::Appdomain;
        for (const std::string& name : domain.ScriptTypeNames()) {
            auto type = domain.FindType(name);
            if (type) type.FindMethodInAllBases("RunGame", 0);
        }
        try {
            init->OnHotFixLoaded();
        } catch (const Quillan::Interp::ScriptException&) {
            // A damaged body may throw; it may not abort.
        }
        for (int i = 0; i < 3; ++i) virel::Runtime::Step();
        return Outcome::Ran;
    }
};

// Every block and in-range byte changes: DamagedBytesTest.cpp, in child processes.

TEST_F(DamagedAssembly, HeaderDamageIsRefusedAndTheCleanImageStillRuns) {
    std::vector<std::uint8_t> damaged = Encrypted();
    damaged[0x80] ^= 1;  // the PE signature's block
    std::string refusal;
    EXPECT_EQ(Start(damaged, &refusal), Outcome::Refused);
    EXPECT_NE(refusal.find("System.BadImageFormatException"), std::string::npos) << refusal;
    // The next start-up in the same process is not affected.
    EXPECT_EQ(Start(Encrypted()), Outcome::Ran);
    EXPECT_TRUE(log.Contains("[Quillan] RunGame quillan_test_key"));
}

TEST_F(DamagedAssembly, AWrongKeySaysTheKeyMayBeWrong) {
    init->key = "not_the_real_key";
    std::string refusal;
    EXPECT_EQ(Start(Encrypted(), &refusal), Outcome::Refused);
    EXPECT_NE(refusal.find("the assembly key may be wrong"), std::string::npos) << refusal;
}

TEST_F(DamagedAssembly, TruncatedFilesAreRefused) {
    const std::vector<std::uint8_t> clean = Encrypted();
    for (std::size_t length : {std::size_t{0}, std::size_t{15}, std::size_t{16}, std::size_t{512}, clean.size() / 2,
                               clean.size() - 528, clean.size() - 17, clean.size() - 1}) {
        SCOPED_TRACE("length " + std::to_string(length));
        std::vector<std::uint8_t> cut(clean.begin(), clean.begin() + static_cast<std::ptrdiff_t>(length));
        EXPECT_EQ(Start(cut), Outcome::Refused);
    }
}

// The structural check alone, on images Mono must keep accepting.
TEST(ImageCheck, AcceptsTheRuntimeLibraryAndTheApiAssembly) {
    for (const std::string& path : {std::string("/usr/lib/mono/4.5/mscorlib.dll"), std::string("/usr/lib/mono/4.5/System.dll"),
                                    std::string(QUILLAN_BINARY_DIR "/share/quillan/Quillan.dll"), kDir + "HotUpdateScripts.dll"}) {
        std::vector<std::uint8_t> image = ReadFile(path);
        if (image.empty() && path.rfind("/usr/", 0) == 0) continue;  // another Mono layout
        ASSERT_FALSE(image.empty()) << path;
        auto result = Quillan::Interp::CheckAssemblyImage(image);
        EXPECT_TRUE(result) << path << ": " << result.problem;
    }
}

TEST(ImageCheck, TellsANonImageFromADamagedOne) {
    std::vector<std::uint8_t> text(4096, 'x');
    EXPECT_EQ(Quillan::Interp::CheckAssemblyImage(text).kind, Quillan::Interp::ImageCheckResult::Kind::NotAnImage);
    std::vector<std::uint8_t> image = ReadFile(kDir + "HotUpdateScripts.dll");
    ASSERT_FALSE(image.empty());
    image.resize(image.size() / 2);
    auto cut = Quillan::Interp::CheckAssemblyImage(image);
    EXPECT_EQ(cut.kind, Quillan::Interp::ImageCheckResult::Kind::Damaged);
    EXPECT_FALSE(cut.problem.empty());
}

}  // namespace
