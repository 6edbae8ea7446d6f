#include "script/compiled_script_registry.h"
#include "script/compiled_script_cache.h"

#include <cstring>
#include <new>

#include "foundation/file_service.h"
#include "foundation/os_file_service.h"
#include "foundation/sort_search.h"
#include "script/compiler_test_support.h"
#include "script/script_fusion.h"
#include "testsupport/temp_dir.h"

namespace compiler_test {
namespace {

class RegistryTest : public CompilerTest {
 protected:
  void SetUp() override {
    CompilerTest::SetUp();
    m_chdir = std::make_unique<ScopedChdir>(m_dir.Path());
    FileMountTableInit(4);
    ASSERT_EQ(FileMount("", new COsFileService, 0), nullptr);
  }
  void TearDown() override {
    m_registry.reset();
    FileMountTableFree();
    m_chdir.reset();
    CompilerTest::TearDown();
  }

  // Runs a registered script with int arguments and returns its results.
  std::string RunNamed(const char* name, std::vector<std::string> args) {
    const CompiledScriptEntry* e = m_registry->FindCompiledScript(name);
    if (!e) return "missing";
    ScriptCodeHeader h;
    ReadScriptHeader(e->block, &h);
    std::vector<ScriptArg> list;
    for (size_t i = 0; i < args.size(); ++i) {
      ScriptArg a = ScriptArg::Int(0);
      EXPECT_EQ(ScriptArgFromText(*GetScriptHost(), h.params[i], args[i], &a), nullptr);
      list.push_back(a);
    }
    ScriptRunResult r;
    EXPECT_EQ(RunScriptForResults(e->block, list, &r), nullptr);
    return Join(r.values);
  }

  TempDir m_dir;
  std::unique_ptr<ScopedChdir> m_chdir;
  std::unique_ptr<CompiledScriptRegistry> m_registry = std::make_unique<CompiledScriptRegistry>();
};

TEST_F(RegistryTest, AFileLoadedTwiceWithoutForceCompilesOnce) {
  m_dir.Write("data/a.vs", "x + 1");
  EXPECT_EQ(m_registry->LoadScriptFile("data/a.vs", "data/a.vs", "int, int x", false), nullptr);
  const CompiledScriptEntry* e = m_registry->FindCompiledScript("data/a.vs");
  ASSERT_NE(e, nullptr);
  const uint8_t* first = e->block;
  EXPECT_EQ(RunNamed("data/a.vs", {"4"}), "5");
  m_dir.Write("data/a.vs", "x + 2");
  EXPECT_EQ(m_registry->LoadScriptFile("data/a.vs", "data/a.vs", "int, int x", false), nullptr);
  EXPECT_EQ(m_registry->CompileCount(), 1u);
  EXPECT_EQ(m_registry->FindCompiledScript("data/a.vs")->block, first);
  EXPECT_EQ(RunNamed("data/a.vs", {"4"}), "5");
  // With force the new text replaces the old one.
  EXPECT_EQ(m_registry->LoadScriptFile("data/a.vs", "data/a.vs", "int, int x", true), nullptr);
  EXPECT_EQ(m_registry->CompileCount(), 2u);
  EXPECT_EQ(RunNamed("data/a.vs", {"4"}), "6");
  // A failed forced compilation keeps the block that was there.
  m_dir.Write("data/a.vs", "x +");
  EXPECT_EQ(m_registry->LoadScriptFile("data/a.vs", "data/a.vs", "int, int x", true), ERR_UNKNOWN);
  EXPECT_EQ(RunNamed("data/a.vs", {"4"}), "6");
  EXPECT_EQ(m_registry->LoadScriptFile("data/b.vs", "data/missing.vs", "void", false), ERR_FILENOTFOUND);
  EXPECT_EQ(m_registry->FindCompiledScript("data/b.vs"), nullptr);
  EXPECT_EQ(m_registry->Count(), 1u);
}

TEST_F(RegistryTest, NamesWithTheSameHashAreTwoScripts) {
  ASSERT_EQ(HashRotMod("s/ad.vs", 0xFFFFFFFFu), HashRotMod("s/ca.vs", 0xFFFFFFFFu));
  EXPECT_EQ(m_registry->CompileAndRegisterScript("s/ad.vs", "1", "int", false), nullptr);
  EXPECT_EQ(m_registry->CompileAndRegisterScript("s/ca.vs", "2", "int", false), nullptr);
  EXPECT_EQ(m_registry->Count(), 2u);
  EXPECT_EQ(RunNamed("s/ad.vs", {}), "1");
  EXPECT_EQ(RunNamed("s/ca.vs", {}), "2");
  const CompiledScriptEntry* e = m_registry->FindCompiledScript("s/ca.vs");
  EXPECT_EQ(e->nameHash, HashRotMod("s/ad.vs", 0xFFFFFFFFu));
  EXPECT_STREQ(m_registry->ScriptNameOfCode(e->block), "s/ca.vs");
  EXPECT_EQ(m_registry->ScriptNameOfCode(nullptr), nullptr);
}

TEST_F(RegistryTest, OwnSignatureFromTheFirstLine) {
  m_dir.Write("ai/h.vs", "\r\n  \t//int OUT, int x\r\nx * 3");
  ScriptSignature sig;
  EXPECT_EQ(m_registry->LoadScriptFileOwnSignature("ai/h.vs", "ai/h.vs", false, &sig), nullptr);
  EXPECT_EQ(sig.returnType, kScriptInt);
  EXPECT_EQ(sig.returnOut, 1);
  ASSERT_EQ(sig.paramCount, 1);
  EXPECT_STREQ(sig.params[0].name, "x");
  EXPECT_EQ(RunNamed("ai/h.vs", {"5"}), "15");
  // Registered: the stored signature answers without reading the file.
  m_dir.Write("ai/h.vs", "garbage");
  ScriptSignature again;
  EXPECT_EQ(m_registry->LoadScriptFileOwnSignature("ai/h.vs", "ai/h.vs", false, &again), nullptr);
  EXPECT_EQ(again.returnOut, 1);
  EXPECT_EQ(m_registry->CompileCount(), 1u);
  // A first line that is no valid signature registers nothing.
  m_dir.Write("ai/bad.vs", "x * 3");
  EXPECT_EQ(m_registry->LoadScriptFileOwnSignature("ai/bad.vs", "ai/bad.vs", false, nullptr), ERR_INVALIDFORMAT);
  m_dir.Write("ai/bad2.vs", "// int, Nothing x\nx");
  EXPECT_EQ(m_registry->LoadScriptFileOwnSignature("ai/bad2.vs", "ai/bad2.vs", true, &sig), ERR_INVALIDFORMAT);
  EXPECT_EQ(m_registry->FindCompiledScript("ai/bad.vs"), nullptr);
  EXPECT_EQ(m_registry->FindCompiledScript("ai/bad2.vs"), nullptr);
  EXPECT_EQ(m_registry->LoadScriptFileOwnSignature("ai/x.vs", "ai/none.vs", false, &sig), ERR_FILENOTFOUND);
}

TEST_F(RegistryTest, RunScriptVarargs) {
  EXPECT_EQ(m_registry->RunScriptVarargs("nothing", {ScriptArg::Int(1)}), ERR_NOTFOUND);
  EXPECT_TRUE(g_log.empty());
  EXPECT_EQ(m_registry->CompileAndRegisterScript("log", "Log(x * 2); Log(y);", "void, int x, int y", false), nullptr);
  EXPECT_EQ(m_registry->RunScriptVarargs("log", {ScriptArg::Int(5), ScriptArg::Int(7)}), nullptr);
  EXPECT_EQ(g_log, (std::vector<int32_t>{10, 7}));
  // Arguments that do not fit the signature are refused before anything runs.
  EXPECT_EQ(m_registry->RunScriptVarargs("log", {ScriptArg::Int(5)}), ERR_BADPARAMS);
  EXPECT_EQ(m_registry->RunScriptVarargs("log", {ScriptArg::Text("a"), ScriptArg::Int(5)}), ERR_BADPARAMS);
  EXPECT_EQ(g_log.size(), 2u);
}

// Scripts prepared ahead run without being verified or prepared again;
// preparing twice does nothing; a recompiled script and every script after
// the host changed are prepared anew. Arguments of every kind (a text
// included) are left as they were by the preparation.
TEST_F(RegistryTest, PreparedScriptsRunWithoutPreparingAgain) {
  ASSERT_EQ(m_registry->CompileAndRegisterScript("a", "Log(x * 2);", "void, int x", false), nullptr);
  ASSERT_EQ(m_registry->CompileAndRegisterScript("b", "Log(StrLen(s));", "void, str s", false), nullptr);
  EXPECT_EQ(m_registry->PrepareScripts(), 2u);
  const uint64_t verified = ScriptCodeVerificationCount();
  EXPECT_EQ(m_registry->PrepareScripts(), 0u);
  EXPECT_EQ(m_registry->RunScriptVarargs("a", {ScriptArg::Int(5)}), nullptr);
  EXPECT_EQ(m_registry->RunScriptVarargs("b", {ScriptArg::Text("four")}), nullptr);
  EXPECT_EQ(g_log, (std::vector<int32_t>{10, 4}));
  EXPECT_EQ(ScriptCodeVerificationCount(), verified);
  // A forced recompilation is a new block: prepared again, once.
  ASSERT_EQ(m_registry->CompileAndRegisterScript("a", "Log(x * 3);", "void, int x", true), nullptr);
  EXPECT_EQ(m_registry->PrepareScripts(), 1u);
  EXPECT_EQ(ScriptCodeVerificationCount(), verified + 1);
  EXPECT_EQ(m_registry->RunScriptVarargs("a", {ScriptArg::Int(5)}), nullptr);
  EXPECT_EQ(ScriptCodeVerificationCount(), verified + 1);
  // A change of the host ends every prepared form.
  BumpScriptPreparationEpoch();
  EXPECT_EQ(m_registry->PrepareScripts(), 2u);
  EXPECT_EQ(m_registry->RunScriptVarargs("b", {ScriptArg::Text("seven")}), nullptr);
  EXPECT_EQ(ScriptCodeVerificationCount(), verified + 3);
  EXPECT_EQ(g_log, (std::vector<int32_t>{10, 4, 15, 5}));
}

TEST_F(RegistryTest, SignatureAndCodeHashOfARegisteredText) {
  EXPECT_EQ(m_registry->CompileAndRegisterScript("t", "Log(n);", "void, Obj obj, int n", false), nullptr);
  const ScriptSignature* sig = m_registry->FindScriptSignature("t");
  ASSERT_NE(sig, nullptr);
  EXPECT_EQ(sig->returnType, 0);
  ASSERT_EQ(sig->paramCount, 2);
  EXPECT_EQ(sig->params[0].type, kObj);
  EXPECT_STREQ(sig->params[1].name, "n");
  const CompiledScriptEntry* e = m_registry->FindCompiledScript("t");
  ScriptCodeHeader h;
  ReadScriptHeader(e->block, &h);
  EXPECT_EQ(e->codeHash, HashRotBytesMod(e->block, static_cast<uint32_t>(h.codeSize), 0xFFFFFFFFu));
  EXPECT_EQ(e->size, kScriptHeaderSize + static_cast<uint32_t>(h.codeSize));
  // A failed compilation of a new name leaves nothing behind.
  EXPECT_EQ(m_registry->CompileAndRegisterScript("u", "Log(", "void", false), ERR_UNKNOWN);
  EXPECT_EQ(m_registry->FindCompiledScript("u"), nullptr);
  EXPECT_EQ(m_registry->FindScriptSignature("u"), nullptr);
}

// A caller's lookup through the cache, as the computer player's runners do
// it: a kept answer, else the registry's, kept for the next time.
const CompiledScriptEntry* CachedLookup(CompiledScriptCache& cache, const CompiledScriptRegistry& registry,
                                        uint32_t key, const char* name) {
  const CompiledScriptEntry* entry = nullptr;
  const char* path = nullptr;
  if (cache.Find(registry, key, name, &entry, &path)) {
    EXPECT_STREQ(path, name);
    return entry;
  }
  entry = registry.FindCompiledScript(name);
  EXPECT_STREQ(cache.Store(registry, key, name, entry, name), name);
  return entry;
}

TEST_F(RegistryTest, CachedLookupsAnswerAsTheRegistryThroughEveryChange) {
  CompiledScriptCache cache;
  // One name buffer rewritten in place (as a script's string freed and made
  // again at the same address), and fixed names.
  char buffer[8] = "a";
  const char* const names[] = {buffer, "a", "b", "c"};
  auto expectAll = [&](const CompiledScriptRegistry& registry, const char* when) {
    for (int round = 0; round < 2; ++round)  // the second round answers from the cache
      for (uint32_t key : {0u, 5u})
        for (const char* name : names)
          EXPECT_EQ(CachedLookup(cache, registry, key, name), registry.FindCompiledScript(name))
              << when << " " << name << " key " << key;
  };
  expectAll(*m_registry, "empty");
  ASSERT_EQ(m_registry->CompileAndRegisterScript("a", "x + 1", "int, int x", false), nullptr);
  expectAll(*m_registry, "a added");
  ASSERT_EQ(m_registry->CompileAndRegisterScript("b", "x + 2", "int, int x", false), nullptr);
  expectAll(*m_registry, "b added");
  std::strcpy(buffer, "b");
  expectAll(*m_registry, "the buffer says b");
  std::strcpy(buffer, "c");
  expectAll(*m_registry, "the buffer says c (none)");
  // A forced recompilation keeps the entry and gives it a new block: the
  // kept entry runs the new one.
  const CompiledScriptEntry* b = CachedLookup(cache, *m_registry, 0, "b");
  ASSERT_EQ(m_registry->CompileAndRegisterScript("b", "x + 3", "int, int x", true), nullptr);
  EXPECT_EQ(CachedLookup(cache, *m_registry, 0, "b"), b);
  EXPECT_EQ(RunNamed("b", {"1"}), "4");
  // A registry made anew at the address of the old one shares no answer
  // with it.
  alignas(CompiledScriptRegistry) unsigned char place[sizeof(CompiledScriptRegistry)];
  auto* first = new (place) CompiledScriptRegistry();
  ASSERT_EQ(first->CompileAndRegisterScript("a", "x + 1", "int, int x", false), nullptr);
  expectAll(*first, "a in the first registry");
  first->~CompiledScriptRegistry();
  auto* second = new (place) CompiledScriptRegistry();
  expectAll(*second, "a new registry in its place");
  ASSERT_EQ(second->CompileAndRegisterScript("c", "x", "int, int x", false), nullptr);
  expectAll(*second, "c added to the new registry");
  second->~CompiledScriptRegistry();
}

TEST_F(RegistryTest, ACachedAnswerIsTheKeysOwnUntilForgotten) {
  ASSERT_EQ(m_registry->CompileAndRegisterScript("a", "x", "int, int x", false), nullptr);
  const CompiledScriptEntry* a = m_registry->FindCompiledScript("a");
  CompiledScriptCache cache;
  const CompiledScriptEntry* entry = nullptr;
  const char* path = nullptr;
  EXPECT_FALSE(cache.Find(*m_registry, 1, "a", &entry, &path));
  // Answers stored under two keys, one of them none with its path.
  cache.Store(*m_registry, 1, "a", a, "data/a");
  cache.Store(*m_registry, 2, "a", nullptr, "data/other/a");
  ASSERT_TRUE(cache.Find(*m_registry, 1, "a", &entry, &path));
  EXPECT_EQ(entry, a);
  EXPECT_STREQ(path, "data/a");
  ASSERT_TRUE(cache.Find(*m_registry, 2, "a", &entry, &path));
  EXPECT_EQ(entry, nullptr);
  EXPECT_STREQ(path, "data/other/a");
  EXPECT_FALSE(cache.Find(*m_registry, 3, "a", &entry, &path));
  const CompiledScriptRegistry other;
  EXPECT_FALSE(cache.Find(other, 1, "a", &entry, &path)) << "another registry's";
  cache.Forget(2);
  EXPECT_FALSE(cache.Find(*m_registry, 2, "a", &entry, &path));
  EXPECT_TRUE(cache.Find(*m_registry, 1, "a", &entry, &path));
  cache.Clear();
  EXPECT_FALSE(cache.Find(*m_registry, 1, "a", &entry, &path));
}

}  // namespace
}  // namespace compiler_test
