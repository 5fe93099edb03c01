/*
 * Covers loading and saving a Script, minifying Lua source, finding and rewriting the function
 * definition, and collecting words from a compiled chunk. The free helpers turn the engine's
 * String and word table into standard types, while the fixture puts files under the test's home
 * folder and loads them through the resource factory. Expected results come from tables or from
 * the lua5.1 and luac5.1 tools, and tests that need a tool skip without it. A test that gets a
 * Script releases it at its end, and Reload lets one Script go through many versions of its file.
 */
#include "EngineCore/HighLevel/Scripting/Script.h"

#include "ResourceFixture.h"
#include "ScriptFixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <sstream>
#include <string>

using namespace Orrery::EngineCore;

namespace {

// The source is passed as a plain C string, so it ends at its first zero byte.
std::string Minify(const std::string& source, bool strip = false, bool join = false)
{
    String out;
    Script::MinifySource(out, String(source.c_str()), strip, join);
    return out.GetBuffer();
}

std::string Name(const char* text, bool& found)
{
    String out;
    found = Script::GetFunctionName(String(text), out);
    return out.GetBuffer();
}

std::set<std::string> Words(const Script& script, uint32_t minimum = 3, uint32_t maximum = 64)
{
    Script::WordTable table;
    uint32_t count = script.CollectWords(minimum, maximum, table);
    // The returned count must match the table. The words then go into a sorted set, so comparisons
    // do not depend on the table's order.
    EXPECT_EQ(count, table.GetCount());
    std::set<std::string> words;
    for (uint32_t i = 0; i < table.GetCount(); ++i)
        words.insert(table.GetKeyAt(i).GetBuffer());
    return words;
}

// The string constants that "luac5.1 -l -l" lists, unescaped.
std::set<std::string> ListedStringConstants(const std::string& listing)
{
    std::set<std::string> constants;
    std::istringstream lines(listing);
    std::string line;
    bool inConstants = false;
    while (std::getline(lines, line))
    {
        // Instruction lines in the listing also start with a tab and can quote strings, so only
        // lines after a "constants (" heading count. The first line without a leading tab ends the
        // section.
        if (line.rfind("constants (", 0) == 0)
        {
            inConstants = true;
            continue;
        }
        if (line.empty() || line[0] != '\t')
        {
            inConstants = false;
            continue;
        }
        // Constants without a quote, such as numbers, are skipped.
        size_t quote = line.find('"');
        if (!inConstants || quote == std::string::npos)
            continue;
        std::string text;
        // Stops one character early to leave out the closing quote.
        for (size_t i = quote + 1; i + 1 < line.size(); ++i)
        {
            if (line[i] != '\\')
            {
                text += line[i];
                continue;
            }
            char e = line[++i];
            if (e >= '0' && e <= '9')
            {
                // The listing writes unprintable bytes as three decimal digits. For "\000hidden"
                // the digits 000 give a zero byte, i moves on by 2, and the loop's own step lands
                // on the "h".
                text += static_cast<char>(std::stoi(line.substr(i, 3)));
                i += 2;
            }
            else
            {
                // Past the named control characters an escaped character stands for itself, which
                // covers the quote and the backslash.
                text += e == 'n' ? '\n' : e == 't' ? '\t' : e == 'r' ? '\r' : e;
            }
        }
        constants.insert(text);
    }
    return constants;
}

class ScriptTest : public ResourceFixture::Test
{
protected:
    // Gives null when the factory cannot load the script; otherwise the caller must release it.
    Script* LoadScript(const char* name)
    {
        return static_cast<Script*>(m_factory->GetResource(kResourceTypeScript, String(name), String(), false));
    }
    std::string ScriptPath(const char* name, const char* extension) const
    {
        return m_home + "Resources/Scripts/" + name + "." + extension;
    }
    // Replaces the compiled file on disk only. A Script already loaded keeps its old bytes until
    // Reload.
    void WriteChunk(const char* name, const std::string& bytes)
    {
        WriteHomeFile(std::string("Resources/Scripts/") + name + ".lub", bytes);
    }
};

TEST_F(ScriptTest, LoadsOnlyTheCompiledFile)
{
    WriteHomeFile("Resources/Scripts/Hero_Function_run.lua", "function Hero.run() end");
    // The source file alone is not enough: without a compiled file the load fails.
    EXPECT_EQ(LoadScript("Hero_Function_run"), nullptr);

    std::string chunk = ScriptFixture::CompileChunk("function Hero.run() end");
    WriteChunk("Hero_Function_run", chunk);
    Script* script = LoadScript("Hero_Function_run");
    ASSERT_NE(script, nullptr);
    const Buffer& loaded = script->GetCompiledChunk();
    // Compared by size, because a compiled chunk holds zero bytes that would end a C string.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(loaded.GetData()), loaded.GetSize()), chunk);
    EXPECT_TRUE(script->GetSource().IsEmpty());

    // A reload drops the source and reads the compiled file again.
    script->SetSource(String("function Hero.run() end"));
    // Three bytes that are no Lua chunk still reload, so loading does not check the content.
    WriteChunk("Hero_Function_run", "new");
    ASSERT_TRUE(script->Reload());
    EXPECT_EQ(script->GetCompiledChunk().GetSize(), 3u);
    EXPECT_TRUE(script->GetSource().IsEmpty());
    script->FreeCompiledChunk();
    EXPECT_EQ(script->GetCompiledChunk().GetSize(), 0u);
    script->Release();
}

TEST_F(ScriptTest, SavesTheSourceWithEveryCarriageReturnPaired)
{
    std::filesystem::create_directories(m_home + "Resources/Scripts");
    Resource* resource = m_factory->CreateResource(kResourceTypeScript, String("Hero_Handler_onInit"), true);
    Script* script = static_cast<Script*>(resource);
    // The two lone carriage returns each gain a line feed, and the one already paired is not
    // doubled.
    script->SetSource(String("a\rb\r\nc\r"));
    ASSERT_TRUE(script->Save(String()));
    EXPECT_EQ(CommandOracle::ReadFile(ScriptPath("Hero_Handler_onInit", "lua")), "a\r\nb\r\nc\r\n");
    // Saving also changes the source in memory, so it matches the file.
    EXPECT_STREQ(script->GetSource().GetBuffer(), "a\r\nb\r\nc\r\n");

    EXPECT_FALSE(script->Save(String((m_home + "missing/folder/x.lua").c_str())));
    EXPECT_TRUE(LoggedIn('W', 3, "Could not save script 'Hero_Handler_onInit'"));
    script->Release();
}

TEST_F(ScriptTest, MinifiesToTheTokensWithLineBreaksKept)
{
    struct Case
    {
        const char* source;
        // Empties string literals but keeps their delimiters, long bracket levels included.
        bool strip;
        bool join;
        const char* minified;
    } cases[] = {
        {"local  x\t=\t 1   -- note\nprint( x )", false, false, "local x=1\nprint(x)"},
        {"a = 1 --[[ one\ntwo\nthree ]] b = 2", false, false, "a=1\n\nb=2"},
        {"s = \"a -- b   c\"", false, false, "s=\"a -- b   c\""},
        {"s = \"a -- b   c\" .. 'd'", true, false, "s=\"\"..''"},
        {"s = [==[ x ]] ]==]", true, false, "s=[==[]==]"},
        {"x = 1 - -2", false, false, "x=1- -2"},
        {"x = 1 .. 2", false, false, "x=1 ..2"}, // "1..2" would be a malformed number
        {"x = a--[[c]]b", false, false, "x=a b"}, // a comment separates tokens
        {"t = { [ [[k]] ] = 1 }", false, false, "t={[ [[k]]]=1}"}, // "[[" would open a long string
        {"a = 1\r\nb = 2\r\n", false, false, "a=1\nb=2\n"},
        {"a = 1\nb = 2", false, true, "a=1 b=2"},
        {"a = b--c\nd = 1", false, true, "a=b d=1"}, // "bd" would be one name
        {"", false, false, ""},
        {"x", false, false, "x"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Minify(c.source, c.strip, c.join), c.minified) << c.source;
}

// The scan stopped one character early: the last character was lost.
TEST_F(ScriptTest, MinifierDroppedTheLastCharacter)
{
    EXPECT_EQ(Minify("print(1)"), "print(1)");
}

// "\\" before a quote was taken for an escaped quote, so the string ran on.
TEST_F(ScriptTest, MinifierTookAnEscapedBackslashForAnEscapedQuote)
{
    // The Lua text is s = "a\\" and then a comment. The second backslash is the escaped one, so
    // the quote after it closes the string and the comment can be dropped.
    EXPECT_EQ(Minify("s = \"a\\\\\"  -- gone\nt = 1"), "s=\"a\\\\\"\nt=1");
}

// "--" inside a long string started a comment that ate the rest of the line.
TEST_F(ScriptTest, MinifierTookDashesInALongStringForAComment)
{
    EXPECT_EQ(Minify("s = [[a -- b]] print(s)"), "s=[[a -- b]]print(s)");
}

TEST_F(ScriptTest, MinifiedScriptsParseAndBehaveAsTheirSources)
{
    if (!CommandOracle::HasTool("lua5.1") || !CommandOracle::HasTool("luac5.1"))
        GTEST_SKIP() << "lua5.1 and luac5.1 are needed";
    std::filesystem::create_directories(m_home + "original");
    std::filesystem::create_directories(m_home + "minified");
    for (const auto& entry : std::filesystem::directory_iterator(LUMO_TEST_DATA_DIR "/Scripts"))
    {
        std::string name = entry.path().filename().string();
        std::string source = CommandOracle::ReadFile(entry.path().string());
        // Each script is also tried with Windows line ends, where a carriage return comes before
        // every line feed.
        std::string crlf;
        for (char c : source)
            crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
        for (const std::string& text : {source, crlf})
        {
            std::string minified = Minify(text);
            EXPECT_LE(minified.size(), text.size()) << name;
            CommandOracle::WriteFile(m_home + "original/" + name, text.data(), text.size());
            CommandOracle::WriteFile(m_home + "minified/" + name, minified.data(), minified.size());
            std::string joined = Minify(text, false, true);
            CommandOracle::WriteFile(m_home + "joined.lua", joined.data(), joined.size());
            int status = -1;
            std::string files = "'" + m_home + "minified/" + name + "' '" + m_home + "joined.lua'";
            // With -p luac only parses. Both forms must be valid Lua, but only the one that keeps
            // its line breaks is run below.
            CommandOracle::Run("luac5.1 -p " + files + " 2>&1", &status);
            EXPECT_EQ(status, 0) << name << "\n" << minified;
            // Each copy is run from its own folder under the same bare name, with errors captured
            // too. Since line breaks are kept, messages that quote a file name and line can match
            // exactly.
            std::string ran = CommandOracle::Run("cd '" + m_home + "original' && lua5.1 " + name + " 2>&1");
            EXPECT_EQ(CommandOracle::Run("cd '" + m_home + "minified' && lua5.1 " + name + " 2>&1"), ran) << name;
        }
    }
}

TEST_F(ScriptTest, ReadsAndRewritesTheFunctionDefinition)
{
    struct Case
    {
        const char* text;
        bool found;
        const char* name;
    } cases[] = {
        {"function Hero.onInit ( )\nend", true, "onInit"},
        {"function Hero.run(x) end", true, "run"},
        {"function Hero.a b(", true, "a"},
        {"function Hero.run", false, ""},
        {"local x = 1", false, ""},
        {"function Hero.(x)", false, ""},
        {"f", false, ""},
    };
    for (const Case& c : cases)
    {
        bool found = !c.found;
        // Name sets found, so this check has to come before the one that reads it.
        EXPECT_EQ(Name(c.text, found), c.name) << c.text;
        EXPECT_EQ(found, c.found) << c.text;
    }

    Resource* resource = m_factory->CreateResource(kResourceTypeScript, String("Hero_Function_run"), true);
    Script* script = static_cast<Script*>(resource);
    script->SetSource(String("function Hero.run() end\nfunction Hero.walk() end"));
    ASSERT_TRUE(script->SetModelName(String("Enemies/Boss")));
    // Only the first definition is renamed; the second keeps "Hero".
    EXPECT_STREQ(script->GetSource().GetBuffer(), "function Enemies/Boss.run() end\nfunction Hero.walk() end");
    String name;
    EXPECT_TRUE(script->GetFunctionName(name));
    EXPECT_STREQ(name.GetBuffer(), "run");
    script->SetSource(String("function run() end"));
    // The definition has no model name before a dot, so there is nothing to replace and the call
    // fails.
    EXPECT_FALSE(script->SetModelName(String("Boss")));
    script->Release();
}

TEST_F(ScriptTest, CollectsTheWordsOfStringConstants)
{
    // With the "k" in front the name has 71 characters. The default maximum of 64 cuts it to "k"
    // and 63 of the "q", as expected below.
    std::string longName(70, 'q');
    std::string source = "local p = object.getTranslation(ab, 'snake_case_name', 'x1', 2.5)\n"
                         "function nested() return hud.k" + longName + " end\n"
                         "local note = 'two words'";
    WriteChunk("Hero_Function_words", ScriptFixture::CompileChunk(source));
    Script* script = LoadScript("Hero_Function_words");
    ASSERT_NE(script, nullptr);
    // Underscores and spaces drop out without splitting a word, so 'two words' gives "twowords".
    // "ab" is under the minimum of 3, and the local name "note" is not collected. "hud" is used
    // only inside nested(), so inner functions are searched too.
    std::set<std::string> expected = {"object", "getTranslation", "snakecasename", "nested", "hud",
                                      "k" + longName.substr(0, 63), "twowords"};
    EXPECT_EQ(Words(*script), expected);
    // A lower minimum lets "ab" in. A maximum of 6 keeps "object" whole and cuts "getTranslation"
    // to "getTra" instead of dropping it.
    EXPECT_EQ(Words(*script, 2, 6).count("ab"), 1u);
    EXPECT_EQ(Words(*script, 2, 6).count("object"), 1u);
    EXPECT_EQ(Words(*script, 2, 6).count("getTra"), 1u);
    script->Release();
}

TEST_F(ScriptTest, CollectedWordsAgreeWithTheConstantsLuacLists)
{
    if (!CommandOracle::HasTool("luac5.1"))
        GTEST_SKIP() << "luac5.1 is needed";
    std::string source = "local h = object.getTranslation(this.getObject(), object.kGlobalSpace)\n"
                         "if h then hud.setLabelText('menu.label_1', \"Score: \" .. 10) end\n"
                         "local function inner(a) return math.max(a, 3.5), table.insert end\n"
                         "log.message(\"tab\\tseparated\", inner, 'x', 'yz', \"\\0hidden\")\n";
    WriteHomeFile("source.lua", source);
    // luac does not create folders, so the one it writes to must exist first.
    std::filesystem::create_directories(m_home + "Resources/Scripts");
    int status = -1;
    CommandOracle::Run("luac5.1 -o '" + ScriptPath("Hero_Handler_onInit", "lub") + "' '" + m_home + "source.lua' 2>&1",
                       &status);
    ASSERT_EQ(status, 0);
    Script* script = LoadScript("Hero_Handler_onInit");
    ASSERT_NE(script, nullptr);

    std::set<std::string> expected;
    std::string listing = CommandOracle::Run("luac5.1 -p -l -l '" + ScriptPath("Hero_Handler_onInit", "lub") + "'");
    // The listed constants go through the fixture's word rule with the default limits of Words, 3
    // and 64, so the two sets can be compared directly.
    for (const std::string& constant : ListedStringConstants(listing))
        ScriptFixture::AddWords(constant, 3, 64, expected);
    // Guards against a listing that was not understood: two empty sets would otherwise agree.
    EXPECT_GT(expected.size(), 10u);
    EXPECT_EQ(Words(*script), expected);
    script->Release();
}

TEST_F(ScriptTest, AChunkCutShortOrDamagedGivesTheWordsBeforeTheFault)
{
    std::string chunk = ScriptFixture::CompileChunk("local a = object.getTranslation\n"
                                                    "function f() return hud.setText, 'more', {x = 1} end");
    WriteChunk("Hero_Function_cut", chunk);
    Script* script = LoadScript("Hero_Function_cut");
    ASSERT_NE(script, nullptr);
    std::set<std::string> all = Words(*script);
    for (size_t size = 1; size < chunk.size(); ++size)
    {
        WriteChunk("Hero_Function_cut", chunk.substr(0, size));
        ASSERT_TRUE(script->Reload());
        // A cut chunk may lose words but must not invent any. A name broken off halfway, such as
        // "getTransl", would not be in the full set and would fail here.
        for (const std::string& word : Words(*script))
            EXPECT_EQ(all.count(word), 1u) << word << " at " << size;
    }
    for (size_t at = 0; at < chunk.size(); ++at)
    {
        std::string damaged = chunk;
        damaged[at] = '\xFF';
        WriteChunk("Hero_Function_cut", damaged);
        ASSERT_TRUE(script->Reload());
        // A changed byte can alter a word or a length, so the words themselves are not compared.
        // The call has to return, and its count must still match the table.
        Words(*script);
    }
    WriteChunk("Hero_Function_cut", "not a chunk at all");
    ASSERT_TRUE(script->Reload());
    // Bytes that are no chunk load without complaint but give no words.
    EXPECT_TRUE(Words(*script).empty());
    script->Release();
}

} // namespace
