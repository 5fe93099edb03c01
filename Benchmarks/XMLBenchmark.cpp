// Parsing and writing a 1 MB document: the engine's XMLDoc against libxml2
// (xmlReadMemory, xmlDocDumpMemory) on the same bytes.
#include "BenchmarkRatio.h"
#include "EngineCore/HighLevel/XML/XMLDoc.h"

#include <benchmark/benchmark.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <string>

using namespace Orrery::EngineCore;

namespace {
// Records shaped like game data: attributes, short values, a comment now and then.
const std::string& DocumentText()
{
    // Built on the first call and kept for the life of the process, so the benchmarks that use it
    // work on the same bytes and do not build it inside a timed loop.
    static std::string s_text;
    if (!s_text.empty())
        return s_text;
    XMLDoc doc;
    XMLNode* root = doc.GetDocumentNode().AppendNewChild("Scene", nullptr);
    // The ampersand here and the brackets and "&&" below cannot stand as they are in XML, so
    // writers must escape and parsers must decode, not just copy.
    root->AddAttribute("name", "Bench & Co");
    for (int i = 0; s_text.size() < (1u << 20); ++i)
    {
        XMLNode* object = root->AppendNewChild("Object", nullptr);
        object->AddAttribute("id", std::to_string(i).c_str());
        object->AddAttribute("model", "Models/Crate<01>");
        object->AppendNewChild("Position", "1.5 -2.25 3.125");
        object->AppendNewChild("Rotation", "0 0.7071 0 0.7071");
        object->AppendNewChild("Script", "if a < b && c > d then go() end");
        if (i % 16 == 0)
        {
            XMLNode* note = object->AppendNewChild("#COMMENT", " checkpoint ");
            note->SetType(kXMLNodeComment);
        }
        // Writing out the whole tree gets dearer as it grows, so the size is measured once per 512
        // objects (i = 511, 1023 and so on). Until the first measurement s_text is empty and the
        // loop goes on; it ends after the first group that brings the text to 1,048,576 bytes or
        // more.
        if (i % 512 == 511)
        {
            String text;
            doc.ToString(text);
            s_text = text.GetBuffer();
        }
    }
    return s_text;
}

void ParseLibxml2(const std::string& text)
{
    // A null encoding leaves detection to the parser. The tree is freed in the same call, so the
    // timing covers both building and releasing it.
    xmlDocPtr doc = xmlReadMemory(text.data(), static_cast<int>(text.size()), "bench.xml", nullptr, 0);
    benchmark::DoNotOptimize(doc);
    xmlFreeDoc(doc);
}

void WriteEngine(const XMLDoc& doc)
{
    // A new String for each call makes the engine pay for its output memory every time, as libxml2
    // does with the buffer it allocates and xmlFree releases.
    String out;
    benchmark::DoNotOptimize(doc.ToString(out));
}

// Floor: the engine's writer checks every byte of each value and text against the display options' entity table (configurable, so no fixed lookup), indents each node and then copies the whole text into the String; libxml2 dumps into its own buffer.
void WriteLibxml2(xmlDocPtr doc)
{
    xmlChar* out = nullptr;
    int size = 0;
    xmlDocDumpMemory(doc, &out, &size);
    benchmark::DoNotOptimize(out);
    xmlFree(out);
}

const int kRatioRounds = 5;
const int kDocumentsPerRound = 3;

template <typename Engine, typename Library>
double RatioToLibxml2(Engine&& engine, Library&& library)
{
    // The callables run several times per round, so they are captured by reference and not
    // forwarded, which could leave them moved from after the first call.
    return AlternateRoundsRatio(
        kRatioRounds,
        [&] {
            for (int d = 0; d < kDocumentsPerRound; ++d)
                engine();
        },
        [&] {
            for (int d = 0; d < kDocumentsPerRound; ++d)
                library();
        });
}

void XML_ParseEngine(benchmark::State& state)
{
    const std::string& text = DocumentText();
    XMLDoc doc;
    for (auto _ : state)
        benchmark::DoNotOptimize(doc.ParseString(text.c_str()));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
    // Taken after the timed loop, so these extra rounds do not count in the benchmark's own time.
    state.counters["ratio_to_libxml2"] = RatioToLibxml2([&] { benchmark::DoNotOptimize(doc.ParseString(text.c_str())); },
                                                        [&] { ParseLibxml2(text); });
}

void XML_ParseLibxml2(benchmark::State& state)
{
    const std::string& text = DocumentText();
    for (auto _ : state)
        ParseLibxml2(text);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void XML_WriteEngine(benchmark::State& state)
{
    const std::string& text = DocumentText();
    XMLDoc doc;
    doc.ParseString(text.c_str());
    for (auto _ : state)
        WriteEngine(doc);
    // The rate counts the bytes of the source text, not of the text written, so both write
    // benchmarks share one scale.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
    xmlDocPtr reference = xmlReadMemory(text.data(), static_cast<int>(text.size()), "bench.xml", nullptr, 0);
    state.counters["ratio_to_libxml2"] = RatioToLibxml2([&] { WriteEngine(doc); }, [&] { WriteLibxml2(reference); });
    xmlFreeDoc(reference);
}

void XML_WriteLibxml2(benchmark::State& state)
{
    const std::string& text = DocumentText();
    xmlDocPtr doc = xmlReadMemory(text.data(), static_cast<int>(text.size()), "bench.xml", nullptr, 0);
    for (auto _ : state)
        WriteLibxml2(doc);
    xmlFreeDoc(doc);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
// One attribute of about 138 KB holding 3,000 references: decoding must stay
// linear in the value's size.
void XML_ParseEntityHeavyAttribute(benchmark::State& state)
{
    std::string value;
    // Eleven pieces make 5 + 10 * 15 = 155 bytes with one reference. 890 such cycles give 137,950
    // bytes, and the next one stops at exactly 138,000, with the 891st reference in it.
    for (int i = 0; value.size() < 138000; ++i)
        value += i % 11 == 0 ? "&amp;" : "attribute text ";
    const std::string text = "<a v='" + value + "'/>";
    XMLDoc doc;
    for (auto _ : state)
        benchmark::DoNotOptimize(doc.ParseString(text.c_str()));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
} // namespace

BENCHMARK(XML_ParseEntityHeavyAttribute)->Unit(benchmark::kMillisecond);
BENCHMARK(XML_ParseEngine)->Unit(benchmark::kMillisecond);
BENCHMARK(XML_ParseLibxml2)->Unit(benchmark::kMillisecond);
BENCHMARK(XML_WriteEngine)->Unit(benchmark::kMillisecond);
BENCHMARK(XML_WriteLibxml2)->Unit(benchmark::kMillisecond);
