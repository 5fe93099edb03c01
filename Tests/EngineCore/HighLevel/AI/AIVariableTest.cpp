/*
 * Checks how a script value changes type, is copied and assigned, drops object references, and is
 * saved and loaded. U32 and Section spell out saved bytes by hand, Saved captures what a value
 * writes, and LoadFrom feeds bytes back, so the format is tested in both directions. NestedTable
 * supplies the small tree that many tests share, while BuildNested and NestingDepth make and
 * measure very deep ones. References are set in place rather than copied in, because copying one
 * looks its object up. Only the last test needs a resource factory, which its fixture provides.
 */
#include "EngineCore/HighLevel/AI/AIVariable.h"

#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/XML/XMLObject.h"
#include "EngineCore/HighLevel/XML/XMLTemplate.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "ResourceFixture.h"

#include <gtest/gtest.h>

#include <string>

using namespace Orrery::EngineCore;

namespace {

// Takes the value's bytes as they lie in memory, so expected data follows the byte order of the
// machine: 2 becomes 02 00 00 00 on a little-endian one.
std::string U32(uint32_t value) { return std::string(reinterpret_cast<const char*>(&value), 4); }

// An element of a saved table: its section size, then its bytes.
std::string Section(const std::string& payload) { return U32(static_cast<uint32_t>(payload.size())) + payload; }

// The bytes are taken from the file's buffer with an explicit size, since saved data contains
// zeros that would end a C string. The checks are EXPECT because ASSERT needs a function returning
// void.
std::string Saved(const AIVariable& value)
{
    File file;
    EXPECT_TRUE(file.OpenForSave("/dev/null", true, 64));
    EXPECT_TRUE(value.Save(file));
    return std::string(reinterpret_cast<const char*>(file.GetData()), file.GetSize());
}

bool LoadFrom(const std::string& bytes, AIVariable& value)
{
    File file;
    EXPECT_TRUE(file.OpenForSave("/dev/null", true, 64));
    // Empties the buffer first, so the given bytes are the whole content and every length or count
    // inside them is judged against their end alone.
    file.GetBuffer().SetSize(0);
    file.GetBuffer().AddData(static_cast<uint32_t>(bytes.size()), bytes.data());
    return value.Load(file);
}

AIVariable Number(float value)
{
    AIVariable v;
    v.SetNumberValue(value);
    return v;
}

AIVariable Text(const char* text)
{
    AIVariable v;
    v.SetStringValue(String(text));
    return v;
}

// {1, "two", {3}}
AIVariable NestedTable()
{
    // Tests reach into this shape by index: [0] is the number 1, [1] the string "two" and [2][0]
    // the number 3. Reordering the elements breaks them.
    AIVariable inner;
    inner.SetType(AIVariable::kTypeTable);
    inner.GetTableValue()->Add(Number(3));
    AIVariable outer;
    outer.SetType(AIVariable::kTypeTable);
    outer.GetTableValue()->Add(Number(1));
    outer.GetTableValue()->Add(Text("two"));
    outer.GetTableValue()->Add(inner);
    return outer;
}

TEST(AIVariableTest, ANewValueIsNilAndTheSameTypeKeepsThePayload)
{
    AIVariable nil;
    EXPECT_EQ(nil.GetType(), AIVariable::kTypeNil);

    AIVariable text = Text("kept");
    text.SetType(AIVariable::kTypeString);
    EXPECT_STREQ(text.GetStringValue().GetBuffer(), "kept");

    AIVariable table = NestedTable();
    // The address is kept because a rebuilt table with equal contents would pass the count check
    // but not the pointer check.
    AIVariable::Table* elements = table.GetTableValue();
    table.SetType(AIVariable::kTypeTable);
    EXPECT_EQ(table.GetTableValue(), elements);
    EXPECT_EQ(table.GetTableValue()->GetCount(), 3u);

    AIVariable hash;
    hash.SetType(AIVariable::kTypeHashTable);
    hash.GetHashTableValue()->Add(String("k"), Number(2));
    hash.SetType(AIVariable::kTypeHashTable);
    EXPECT_EQ(hash.GetHashTableValue()->GetCount(), 1u);

    // Another type frees the payload and starts empty.
    table.SetType(AIVariable::kTypeString);
    EXPECT_TRUE(table.GetStringValue().IsEmpty());
    // Getters of another type give a neutral result instead of failing: null for the table, an
    // empty string and 0 for the number.
    EXPECT_EQ(table.GetTableValue(), nullptr);
    table.SetType(AIVariable::kTypeNumber);
    EXPECT_EQ(table.GetNumberValue(), 0.0f);
    EXPECT_STREQ(table.GetStringValue().GetBuffer(), "");
}

TEST(AIVariableTest, CopiesAreDeepAndIndependent)
{
    AIVariable source = NestedTable();
    // A nil element is added and then turned into a hash table in place, so one source holds a
    // number, a string, a table and a hash table.
    source.GetTableValue()->Add(AIVariable());
    (*source.GetTableValue())[3].SetType(AIVariable::kTypeHashTable);
    (*source.GetTableValue())[3].GetHashTableValue()->Add(String("name"), Text("x"));

    AIVariable copy;
    // Declared first and assigned afterwards, so this runs the assignment operator; "AIVariable
    // copy = source" would run the copy constructor.
    copy = source;
    AIVariable::Table& elements = *copy.GetTableValue();
    ASSERT_EQ(elements.GetCount(), 4u);
    // The copy is changed at three places: a direct element, an element of the inner table and a
    // value in the hash table. Storage shared at any of them would show in the source below.
    elements[1].SetStringValue(String("changed"));
    (*elements[2].GetTableValue())[0].SetNumberValue(30);
    elements[3].GetHashTableValue()->GetValueAt(0).SetNumberValue(1);

    const AIVariable::Table& original = *source.GetTableValue();
    EXPECT_STREQ(original[1].GetStringValue().GetBuffer(), "two");
    EXPECT_EQ((*original[2].GetTableValue())[0].GetNumberValue(), 3.0f);
    EXPECT_STREQ(original[3].GetHashTableValue()->GetValueAt(0).GetStringValue().GetBuffer(), "x");

    AIVariable fromArray;
    // SetTableValue has to copy the elements too: the 9 written to the new value must leave the
    // source's first element at 1.
    fromArray.SetTableValue(*source.GetTableValue());
    (*fromArray.GetTableValue())[0].SetNumberValue(9);
    EXPECT_EQ(original[0].GetNumberValue(), 1.0f);
    EXPECT_EQ(fromArray.GetTableValue()->GetCount(), 4u);
}

// Assignment freed the target before reading the source, so a value assigned
// to itself or from inside its own table read freed memory.
TEST(AIVariableTest, AssignmentFreedTheTargetBeforeReadingTheSource)
{
    AIVariable self = NestedTable();
    AIVariable& alias = self;
    // Both sides are the same object here; the reference only avoids the warning compilers give
    // for a plain self-assignment.
    self = alias;
    ASSERT_EQ(self.GetTableValue()->GetCount(), 3u);
    EXPECT_STREQ((*self.GetTableValue())[1].GetStringValue().GetBuffer(), "two");

    AIVariable outer = NestedTable();
    // The right side lives in the table the left side owns, so its content must be secured before
    // that table goes. The result is {3}.
    outer = (*outer.GetTableValue())[2];
    ASSERT_EQ(outer.GetType(), AIVariable::kTypeTable);
    ASSERT_EQ(outer.GetTableValue()->GetCount(), 1u);
    EXPECT_EQ((*outer.GetTableValue())[0].GetNumberValue(), 3.0f);

    AIVariable holder = NestedTable();
    // The argument is a reference to a string inside the holder's table, and turning the holder
    // into a string frees that table.
    holder.SetStringValue((*holder.GetTableValue())[1].GetStringValue());
    EXPECT_STREQ(holder.GetStringValue().GetBuffer(), "two");

    AIVariable nested = NestedTable();
    nested.SetTableValue(*(*nested.GetTableValue())[2].GetTableValue());
    ASSERT_EQ(nested.GetTableValue()->GetCount(), 1u);
    EXPECT_EQ((*nested.GetTableValue())[0].GetNumberValue(), 3.0f);

    AIVariable element = NestedTable();
    (*element.GetTableValue())[0] = element;
    // Here the target lies inside the source. Element 0 becomes a copy of the whole table as it
    // was before the assignment, so [0][0] is the old first element, 1.
    EXPECT_EQ((*(*element.GetTableValue())[0].GetTableValue())[0].GetNumberValue(), 1.0f);
}

TEST(AIVariableTest, AReferenceThatResolvesToNoObjectCopiesAsEmpty)
{
    // Without a running game no object can be found, as for a destroyed one.
    AIVariable reference;
    reference.SetObjectReference(0x1234, 0x80000009);
    EXPECT_EQ(reference.GetObjectValue(), nullptr);
    // The copy looks the object up and finds none, so it keeps the object type with both
    // identifiers 0. The original still holds what was set.
    AIVariable copy(reference);
    EXPECT_EQ(copy.GetType(), AIVariable::kTypeObject);
    EXPECT_EQ(copy.GetObjectSceneID(), 0u);
    EXPECT_EQ(copy.GetObjectID(), 0u);
    EXPECT_EQ(reference.GetObjectID(), 0x80000009u);
}

TEST(AIVariableTest, ClearsReferencesToAnObjectByIdentifierAndScene)
{
    Scene scene;
    // Compared with the referenceScene column: a reference to object 12 in scene 77 is cleared,
    // one to object 12 in scene 78 stays.
    scene.SetID(77);
    struct Case
    {
        // The first two fields describe the object passed to the clearing call, the next two the
        // reference stored in the value.
        uint32_t objectID;
        bool inScene;
        uint32_t referenceScene;
        uint32_t referenceObject;
        bool cleared;
    } cases[] = {
        {0x80000010, false, 5, 0x80000010, true}, // runtime: identifier alone
        {0x80000010, true, 5, 0x80000010, true},
        {12, true, 77, 12, true},
        {12, true, 78, 12, false},
        {12, false, 0, 12, false}, // no scene never matches a scene object
        {12, true, 77, 13, false},
    };
    for (const Case& c : cases)
    {
        Object object;
        object.SetID(c.objectID);
        object.SetScene(c.inScene ? &scene : nullptr);
        // Built in place: a copy of a reference resolves it, and no game runs.
        AIVariable table;
        table.SetType(AIVariable::kTypeTable);
        // Both elements are made at once, so the reference taken to the second one below is not
        // upset by a later growth of the table.
        table.GetTableValue()->AddEmpty(2, true);
        (*table.GetTableValue())[0].SetObjectReference(c.referenceScene, c.referenceObject);
        AIVariable& hash = (*table.GetTableValue())[1];
        hash.SetType(AIVariable::kTypeHashTable);
        hash.GetHashTableValue()->Add(String("r"), AIVariable());
        hash.GetHashTableValue()->GetValueAt(0).SetObjectReference(c.referenceScene, c.referenceObject);

        table.ClearObjectReferences(&object);
        // A null object must match nothing: the cases expected to stay are checked after this call
        // as well.
        table.ClearObjectReferences(nullptr);
        const AIVariable& inTable = (*table.GetTableValue())[0];
        const AIVariable& inHash = (*table.GetTableValue())[1].GetHashTableValue()->GetValueAt(0);
        for (const AIVariable* reference : {&inTable, &inHash})
        {
            EXPECT_EQ(reference->GetObjectSceneID(), c.cleared ? 0 : c.referenceScene) << c.objectID;
            EXPECT_EQ(reference->GetObjectID(), c.cleared ? 0 : c.referenceObject) << c.objectID;
        }
    }
}

TEST(AIVariableTest, SavedFormOfEachType)
{
    AIVariable nil;
    AIVariable yes;
    yes.SetBooleanValue(true);
    AIVariable reference;
    reference.SetObjectReference(1, 2);
    AIVariable hash;
    hash.SetType(AIVariable::kTypeHashTable);
    // The entry is there to show that it is not written: the saved form of a hash table is its
    // type byte alone, as it is for a reference.
    hash.GetHashTableValue()->Add(String("k"), Number(1));
    AIVariable pair;
    pair.SetType(AIVariable::kTypeTable);
    pair.GetTableValue()->Add(Number(1.5f));
    pair.GetTableValue()->Add(Text("ab"));
    AIVariable xml;
    xml.SetType(AIVariable::kTypeXML);
    ASSERT_TRUE(xml.GetXMLValue()->ParseString("<a/>"));
    // Skips the type byte and the four length bytes. The XML case thus checks the framing around
    // the writer's own text, and the search after the loop checks the text itself.
    std::string xmlText = Saved(xml).substr(5);

    float one = 1.5f;
    std::string oneBytes(reinterpret_cast<const char*>(&one), 4);
    struct Case
    {
        const AIVariable* value;
        // For pair these are 25 bytes: type 4, count 2, a section of 5 (type 1 and the float) and
        // a section of 7 (type 2, length 2, "ab"). Nil is built by count because a string made
        // from a "\0" literal would be empty.
        std::string bytes;
    } cases[] = {
        {&nil, std::string(1, '\0')},
        {&pair, "\x04" + U32(2) + Section("\x01" + oneBytes) + Section("\x02" + U32(2) + "ab")},
        {&yes, std::string("\x03\x01", 2)},
        {&reference, "\x05"},
        {&hash, "\x06"},
        {&xml, "\x07" + U32(static_cast<uint32_t>(xmlText.size())) + xmlText},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Saved(*c.value), c.bytes) << int(c.value->GetType());
    EXPECT_NE(xmlText.find("<a"), std::string::npos);

    // References and hash tables come back empty.
    AIVariable loaded;
    ASSERT_TRUE(LoadFrom("\x05", loaded));
    EXPECT_EQ(loaded.GetType(), AIVariable::kTypeObject);
    EXPECT_EQ(loaded.GetObjectID(), 0u);
    // The same variable is loaded again, so this also covers a load that replaces a value of
    // another type.
    ASSERT_TRUE(LoadFrom("\x06", loaded));
    EXPECT_EQ(loaded.GetHashTableValue()->GetCount(), 0u);
}

TEST(AIVariableTest, LoadsWhatItSavesAndReadsAnyNonZeroBooleanAsTrue)
{
    AIVariable source = NestedTable();
    AIVariable loaded;
    ASSERT_TRUE(LoadFrom(Saved(source), loaded));
    ASSERT_EQ(loaded.GetTableValue()->GetCount(), 3u);
    // Equal saved forms compare the whole tree at once, including the inner table.
    EXPECT_EQ(Saved(loaded), Saved(source));

    AIVariable flag;
    // The byte 2 reads as true and is written back as 1, so saving normalises it.
    ASSERT_TRUE(LoadFrom(std::string("\x03\x02", 2), flag));
    EXPECT_TRUE(flag.GetBooleanValue());
    EXPECT_EQ(Saved(flag), std::string("\x03\x01", 2));

    // A table already held keeps its elements; the loaded ones follow.
    AIVariable appended = NestedTable();
    ASSERT_TRUE(LoadFrom("\x04" + U32(1) + Section("\x01" + U32(0)), appended));
    // Three elements held before the load and one loaded make four.
    EXPECT_EQ(appended.GetTableValue()->GetCount(), 4u);
}

TEST(AIVariableTest, SkipsWhatANewerWriterAddedAfterAnElement)
{
    // This section is 8 bytes long, but the boolean uses only 2. The loader has to move to the
    // section's end by its size, or it would take "future" for the next element's header.
    std::string first = Section(std::string("\x03\x01", 2) + "future");
    std::string bytes = "\x04" + U32(2) + first + Section("\x02" + U32(1) + "z");
    AIVariable loaded;
    ASSERT_TRUE(LoadFrom(bytes, loaded));
    ASSERT_EQ(loaded.GetTableValue()->GetCount(), 2u);
    EXPECT_TRUE((*loaded.GetTableValue())[0].GetBooleanValue());
    EXPECT_STREQ((*loaded.GetTableValue())[1].GetStringValue().GetBuffer(), "z");
}

// Loads trusted counts and type bytes, reading past the data.
TEST(AIVariableTest, LoadTrustedCountsAndTypeBytes)
{
    struct Case
    {
        const char* what;
        // In "element larger than its section" the size 1 covers only the type byte, while the
        // number's four bytes do follow in the data. Reads must therefore stop at the section's
        // end, not just at the end of the data.
        std::string bytes;
    } cases[] = {
        {"huge count", "\x04" + U32(0xFFFFFFFFu) + Section("\x00")},
        {"count beyond the data", "\x04" + U32(3) + Section(std::string(1, '\0'))},
        {"unknown type", "\x09"},
        {"unknown nested type", "\x04" + U32(1) + Section("\x08")},
        {"string beyond the data", "\x02" + U32(1000) + "abc"},
        {"truncated number", "\x01\x02"},
        {"empty", ""},
        {"element larger than its section", "\x04" + U32(1) + U32(1) + "\x01" + U32(7)},
        {"section beyond the data", "\x04" + U32(1) + U32(50) + "\x01"},
    };
    for (const Case& c : cases)
    {
        // Starts with a filled table, so ending as nil shows that a failed load also drops what
        // the value held before.
        AIVariable value = NestedTable();
        EXPECT_FALSE(LoadFrom(c.bytes, value)) << c.what;
        EXPECT_EQ(value.GetType(), AIVariable::kTypeNil) << c.what;
    }
}

// A value that failed deep inside must close the sections it opened: the
// caller's own EndReadSection then returns to the caller's section end.
TEST(AIVariableTest, AFailedNestedLoadClosesTheSectionsItOpened)
{
    // The failure comes inside an element of the inner table, when two sections opened by the load
    // lie within the caller's own.
    const std::string value = "\x04" + U32(1) + Section("\x04" + U32(2) + Section("\x00") + Section("\x09"));
    const std::string bytes = Section(value) + "tail";
    File file;
    ASSERT_TRUE(file.OpenForSave("/dev/null", true, 64));
    file.GetBuffer().SetSize(0);
    file.GetBuffer().AddData(static_cast<uint32_t>(bytes.size()), bytes.data());
    ASSERT_TRUE(file.BeginReadSection());
    AIVariable loaded;
    EXPECT_FALSE(loaded.Load(file));
    EXPECT_TRUE(file.EndReadSection());
    // Four size bytes plus the value put the cursor exactly at "tail". The next EndReadSection
    // fails because no section is left open, so the load closed neither too few nor too many.
    EXPECT_EQ(file.GetCursor(), 4 + value.size());
    EXPECT_FALSE(file.EndReadSection());
}

// The first element of each nested table or hash table down to the
// innermost container: how many levels there are, and that container.
uint32_t NestingDepth(const AIVariable& value, const AIVariable** innermost)
{
    // Walks in a loop, so the depth of the value costs no stack. NestedTable would give 0, because
    // its first element is a number.
    uint32_t depth = 0;
    const AIVariable* at = &value;
    for (;;)
    {
        const AIVariable* next = nullptr;
        if (const AIVariable::Table* table = at->GetTableValue())
            next = table->GetCount() ? &(*table)[0] : nullptr;
        else if (const AIVariable::HashTable* hash = at->GetHashTableValue())
            next = hash->GetCount() ? &hash->GetValueAt(0) : nullptr;
        // Stops while "at" is still the last container. The pointer handed out leads into the
        // value and is good only as long as that value lives.
        if (!next || (next->GetType() != AIVariable::kTypeTable && next->GetType() != AIVariable::kTypeHashTable))
            break;
        at = next;
        ++depth;
    }
    *innermost = at;
    return depth;
}

// Nests containers a million deep, as a script does with table.add and
// hashtable.add, the hash tables at every step of hashEvery (0: none). The
// innermost table holds 7 and a reference to the runtime object 0x80000010.
void BuildNested(AIVariable& root, uint32_t depth, uint32_t hashEvery)
{
    // The root is not counted as a step, so depth containers are added below it and NestingDepth
    // returns the same number.
    root.SetType(AIVariable::kTypeTable);
    AIVariable* at = &root;
    for (uint32_t i = 1; i <= depth; ++i)
    {
        AIVariable* next = nullptr;
        // Each level is created inside its parent and then filled through a pointer. Adding a
        // finished value instead would mean building from the inside out and copying a growing
        // tree at each level.
        if (AIVariable::Table* table = at->GetTableValue())
            next = &(*table)[static_cast<uint32_t>(table->AddEmpty(1, true))];
        else
        {
            at->GetHashTableValue()->AddEmpty(String("k"));
            next = &at->GetHashTableValue()->GetValueAt(0);
        }
        // Testing hashEvery first avoids a remainder by zero. With 3, steps 3, 6, 9 and so on
        // become hash tables.
        next->SetType(hashEvery && i % hashEvery == 0 ? AIVariable::kTypeHashTable : AIVariable::kTypeTable);
        at = next;
    }
    // When depth is a multiple of hashEvery the last step made a hash table, which has no table to
    // add to; otherwise this changes nothing.
    at->SetType(AIVariable::kTypeTable);
    at->GetTableValue()->Add(Number(7));
    at->GetTableValue()->AddEmpty(1, true);
    (*at->GetTableValue())[1].SetObjectReference(0, 0x80000010);
}

// Free, copy, save, load and clearing references each took a stack frame
// per level, so a table a script nests a million deep overflowed the stack;
// and loading refused past 256 levels what saving had written.
TEST(AIVariableTest, TablesNestedAMillionDeepCopySaveLoadAndFree)
{
    const uint32_t kDepth = 1000000;
    const AIVariable* innermost = nullptr;
    std::string saved;
    {
        AIVariable built;
        BuildNested(built, kDepth, 0);
        {
            // The inner block frees the copy before the original is touched, so a million levels
            // are also destroyed here. It leaves innermost dangling until NestingDepth sets it
            // again.
            AIVariable copy(built);
            EXPECT_EQ(NestingDepth(copy, &innermost), kDepth);
            EXPECT_EQ((*innermost->GetTableValue())[0].GetNumberValue(), 7.0f);
        }
        Object object;
        // An identifier of this kind matches without a scene, so the object needs nothing else to
        // clear the innermost reference.
        object.SetID(0x80000010);
        built.ClearObjectReferences(&object);
        NestingDepth(built, &innermost);
        EXPECT_EQ((*innermost->GetTableValue())[1].GetObjectID(), 0u);
        // Each level adds 9 bytes, a section size, a type byte and a count, so this string is
        // about 9 MB.
        saved = Saved(built);
    }
    AIVariable loaded;
    ASSERT_TRUE(LoadFrom(saved, loaded));
    EXPECT_EQ(NestingDepth(loaded, &innermost), kDepth);
    EXPECT_EQ((*innermost->GetTableValue())[0].GetNumberValue(), 7.0f);
    EXPECT_EQ(Saved(loaded), saved);

    // Hash tables between the tables: the same walks pass through them.
    AIVariable mixed;
    // This value is only copied, not saved: a hash table is written without its entries, so
    // everything below step 3 would be lost.
    BuildNested(mixed, kDepth, 3);
    AIVariable copy;
    copy = mixed;
    EXPECT_EQ(NestingDepth(copy, &innermost), kDepth);
    EXPECT_EQ((*innermost->GetTableValue())[0].GetNumberValue(), 7.0f);
}

// Adds nothing to the fixture but gives these tests their own suite name, with the factory and
// home files that the plain tests above do without.
class AIVariableXMLTest : public ResourceFixture::Test
{
};

TEST_F(AIVariableXMLTest, AValueMadeFromATemplateSavesItsNameAndLoadsBackBoundToIt)
{
    WriteHomeFile("Resources/XML/menu.xml", "<menu item=\"1\"/>");
    // The reference obtained here belongs to the test and is given back by Release below.
    Resource* menu = m_factory->GetResource(kResourceTypeXMLTemplate, String("menu"), String(), false);
    ASSERT_NE(menu, nullptr);
    AIVariable value;
    value.SetType(AIVariable::kTypeXML);
    ASSERT_TRUE(value.GetXMLValue()->LoadFromTemplate(menu));
    // Only the template's name is written, not its markup, so loading depends on the resource
    // still being found by that name.
    EXPECT_EQ(Saved(value), "\x07" + U32(4) + "menu");

    AIVariable copy(value);
    EXPECT_EQ(copy.GetXMLValue()->GetTemplate(), menu);
    EXPECT_STREQ(copy.GetXMLValue()->GetRootElement()->GetAttributeValue("item"), "1");

    AIVariable loaded;
    ASSERT_TRUE(LoadFrom(Saved(value), loaded));
    EXPECT_EQ(loaded.GetXMLValue()->GetTemplate(), menu);
    // The four holders are the test itself, value, copy and loaded.
    EXPECT_EQ(menu->GetReferenceCount(), 4u);
    menu->Release();

    // Text with a "<" is parsed; without one it is always a template name.
    ASSERT_TRUE(LoadFrom("\x07" + U32(4) + "<b/>", loaded));
    EXPECT_EQ(loaded.GetXMLValue()->GetTemplate(), nullptr);
    EXPECT_STREQ(loaded.GetXMLValue()->GetRootElement()->GetName().GetBuffer(), "b");
    // The name "b/>" is split at its slash: the part before it comes ahead of Resources/XML and
    // the rest names the file.
    WriteHomeFile("b/Resources/XML/>.xml", "not a document");
    ASSERT_TRUE(LoadFrom("\x07" + U32(3) + "b/>", loaded));
    ASSERT_NE(loaded.GetXMLValue()->GetTemplate(), nullptr);
    EXPECT_STREQ(loaded.GetXMLValue()->GetTemplate()->GetName().GetBuffer(), "b/>");
    // The file's text is not XML, so there is no root element, yet the load succeeds and the value
    // stays bound to the template.
    EXPECT_EQ(loaded.GetXMLValue()->GetRootElement(), nullptr);
}

} // namespace
