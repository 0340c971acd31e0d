// seqsynth.dll as a Windows host sees it: loaded with LoadLibrary under Wine, its PE tables read
// from the mapped image, and driven through the record.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <algorithm>
#include <bit>
#include <cctype>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/render_session.h"
#include "host/vst_loader.h"

namespace {

using vsthost::VstPlugin;

std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// The names of the loaded module's export table, and the DLLs its import table names.
struct PeTables {
    std::vector<std::string> exports;
    std::vector<std::string> imports;
};

PeTables readTables(HMODULE module) {
    PeTables tables;
    const auto* base = reinterpret_cast<const unsigned char*>(module);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS64*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& exportDir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
    if (exportDir.VirtualAddress != 0) {
        const auto* ex = reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(base + exportDir.VirtualAddress);
        const auto* names = reinterpret_cast<const DWORD*>(base + ex->AddressOfNames);
        for (DWORD i = 0; i < ex->NumberOfNames; ++i)
            tables.exports.emplace_back(reinterpret_cast<const char*>(base + names[i]));
    }
    const IMAGE_DATA_DIRECTORY& importDir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (importDir.VirtualAddress != 0) {
        for (const auto* im = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + importDir.VirtualAddress);
             im->Name != 0; ++im)
            tables.imports.emplace_back(reinterpret_cast<const char*>(base + im->Name));
    }
    return tables;
}

// The path with Windows separators, as a Windows host passes it.
std::string windowsPath(std::string path) {
    std::replace(path.begin(), path.end(), '/', '\\');
    return path;
}

TEST(Dll, ExportsOnlyTheTwoEntryPointsAndImportsOnlySystemDlls) {
    VstPlugin p;
    ASSERT_TRUE(p.load(SEQSYNTH_DLL)) << p.error();
    HMODULE module = GetModuleHandleA("seqsynth.dll");
    ASSERT_NE(module, nullptr);
    const PeTables tables = readTables(module);
    std::vector<std::string> exports = tables.exports;
    std::sort(exports.begin(), exports.end());
    EXPECT_EQ(exports, (std::vector<std::string>{"VSTPluginMain", "main"}));
    EXPECT_EQ(GetProcAddress(module, "main"), GetProcAddress(module, "VSTPluginMain"));
    EXPECT_EQ(GetProcAddress(module, "DllMain"), nullptr);

    // Anything beyond these (libwinpthread-1.dll, libstdc++-6.dll) would not be on a user's machine.
    const std::set<std::string> system = {"kernel32.dll", "user32.dll", "gdi32.dll",  "comdlg32.dll",
                                          "msvcrt.dll",   "advapi32.dll", "shell32.dll", "ole32.dll"};
    EXPECT_FALSE(tables.imports.empty());
    for (const std::string& dll : tables.imports) EXPECT_TRUE(system.count(lower(dll))) << dll;
}

TEST(Dll, LoadsFromAWindowsPathAndAnnouncesTheRecord) {
    VstPlugin p;
    ASSERT_TRUE(p.load(windowsPath(SEQSYNTH_DLL))) << p.error();
    EXPECT_EQ(p.entryName(), "VSTPluginMain");
    vst2::AEffect* e = p.effect();
    EXPECT_EQ(e->magic, vst2::kEffectMagic);
    EXPECT_EQ(e->uniqueID, 0x41446C45);
    EXPECT_EQ(e->numPrograms, 16);
    EXPECT_EQ(e->numParams, 63);
    EXPECT_EQ(e->numInputs, 1);
    EXPECT_EQ(e->numOutputs, 1);
    EXPECT_EQ(p.programName(), "Init 1");
    // The directory handed to the plug-in ends before the last backslash.
    const std::string path = windowsPath(SEQSYNTH_DLL);
    EXPECT_EQ(p.host().pluginDirectory, path.substr(0, path.find_last_of('\\')));
}

TEST(Dll, MainRefusesAnOldHostAndCreatesOtherwise) {
    HMODULE module = LoadLibraryA(SEQSYNTH_DLL);
    ASSERT_NE(module, nullptr);
    auto entry = reinterpret_cast<vst2::EntryProc>(reinterpret_cast<void*>(GetProcAddress(module, "main")));
    ASSERT_NE(entry, nullptr);
    static int versionAnswer;
    static int calls;
    auto callback = [](vst2::AEffect* effect, int32_t opcode, int32_t, intptr_t, void*, float) -> intptr_t {
        ++calls;
        EXPECT_EQ(effect, nullptr);
        return opcode == vst2::audioMasterVersion ? versionAnswer : 0;
    };
    versionAnswer = 0;
    calls = 0;
    EXPECT_EQ(entry(callback), nullptr);
    EXPECT_EQ(calls, 1);

    versionAnswer = 2400;
    vst2::AEffect* e = entry(callback);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->uniqueID, 0x41446C45);
    e->dispatcher(e, vst2::effClose, 0, 0, nullptr, 0.0f);
    FreeLibrary(module);
}

// Unloading runs the detach notification and reloading the attach one again; the second life
// must render exactly like the first, and two instances in one process must not share state.
TEST(Dll, RendersTheSameAfterUnloadAndBesideASecondInstance) {
    auto renderOnce = [](VstPlugin& p, std::vector<vsthost::Change> changes = {}) {
        p.start(44100.0, 512);
        vsthost::RenderSettings settings;
        settings.frames = 44100;
        settings.changes = std::move(changes);
        return vsthost::renderToMemory(p, settings);
    };
    std::vector<float> first;
    {
        VstPlugin p;
        ASSERT_TRUE(p.load(SEQSYNTH_DLL)) << p.error();
        first = renderOnce(p);
    }
    EXPECT_EQ(GetModuleHandleA("seqsynth.dll"), nullptr) << "the DLL stays loaded after close";

    VstPlugin a, b;
    ASSERT_TRUE(a.load(SEQSYNTH_DLL)) << a.error();
    ASSERT_TRUE(b.load(SEQSYNTH_DLL)) << b.error();
    b.setParameter(48, 0.9f);  // another tempo in the other instance only
    const std::vector<float> other = renderOnce(b);
    const std::vector<float> again = renderOnce(a);
    ASSERT_EQ(again.size(), first.size());
    size_t differing = 0;
    for (size_t i = 0; i < first.size(); ++i)
        differing += std::bit_cast<uint32_t>(first[i]) != std::bit_cast<uint32_t>(again[i]);
    EXPECT_EQ(differing, 0u);
    EXPECT_NE(other, first);
    float peak = 0.0f;
    for (float s : first) peak = std::max(peak, std::abs(s));
    EXPECT_GT(peak, 0.01f) << "the default program is silent";
}

}  // namespace
