/*
 * Exercises the XML tree node through its public calls: lookup, insertion, removal, deep copying
 * and the return of memory. Most trees hang from a root on the stack that takes its children with
 * it. A node made with Create belongs to the test until a parent accepts it. The last test adds
 * the parser and compares allocation counts.
 */
#include "EngineCore/HighLevel/XML/XMLAttr.h"
#include "EngineCore/HighLevel/XML/XMLDoc.h"
#include "EngineCore/HighLevel/XML/XMLNode.h"
#include "EngineCore/LowLevel/Core/Memory.h"

#include <gtest/gtest.h>

#include <string>

using namespace Orrery::EngineCore;

namespace {
// Child names in order, for compact expectations.
std::string Names(const XMLNode* node)
{
    std::string names;
    for (uint32_t i = 0; i < node->GetChildCount(); ++i)
        names += std::string(i ? "," : "") + node->GetChildAt(i)->GetName().GetBuffer();
    return names;
}
} // namespace

TEST(XMLNodeTest, FindsChildrenSiblingsAndAttributes)
{
    XMLNode root;
    root.AppendNewChild("a", nullptr);
    XMLNode* b = root.AppendNewChild("b", nullptr);
    root.AppendNewChild("", nullptr);
    XMLNode* b2 = root.AppendNewChild("b", "2");
    EXPECT_EQ(root.FindChild("b"), b);
    EXPECT_EQ(root.FindChild("bb"), nullptr);
    EXPECT_EQ(root.FindChild(""), root.GetChildAt(2)); // an empty name matches an empty argument
    // FindChild treats null as the empty name and so finds the unnamed child at index 2, while
    // GetFirstChild and GetNextSibling treat null as any name.
    EXPECT_EQ(root.FindChild(nullptr), root.GetChildAt(2));
    EXPECT_EQ(root.GetFirstChild(nullptr), root.GetChildAt(0));
    EXPECT_EQ(root.GetChildAt(4), nullptr);
    EXPECT_EQ(b->GetNextSibling("b"), b2);
    EXPECT_EQ(b->GetNextSibling(nullptr), root.GetChildAt(2));
    EXPECT_EQ(b2->GetNextSibling(nullptr), nullptr);
    EXPECT_EQ(root.GetNextSibling(nullptr), nullptr);

    // A node its parent does not list starts the search at the second child.
    XMLNode* stray = XMLNode::Create("stray", nullptr);
    stray->SetParent(&root);
    EXPECT_EQ(stray->GetNextSibling(nullptr), b);
    // SetParent did not put stray into root's list, so the test has to free it itself.
    XMLNode::Destroy(stray);

    // Names may repeat, and lookup gives the first match. The list is x=1, e, x=dup; removing the
    // first leaves e, x=dup, so index 2 is out of range and index 1 takes the duplicate, leaving
    // one attribute.
    XMLAttr* x = b->AddAttribute("x", "1");
    b->AddAttribute("e", "");
    b->AddAttribute("x", "dup");
    EXPECT_EQ(b->GetAttribute("x"), x);
    EXPECT_STREQ(b->GetAttributeValue("x"), "1");
    EXPECT_STREQ(b->GetAttributeValue("e"), "");
    EXPECT_EQ(b->GetAttributeValue("missing"), nullptr);
    // A null name asks for the node's own value instead of an attribute.
    EXPECT_STREQ(b2->GetAttributeValue(nullptr), "2");
    EXPECT_TRUE(b->RemoveAttribute(x));
    EXPECT_FALSE(b->RemoveAttribute(x));
    EXPECT_STREQ(b->GetAttributeValue("x"), "dup");
    EXPECT_FALSE(b->RemoveAttributeAt(2));
    EXPECT_TRUE(b->RemoveAttributeAt(1));
    EXPECT_EQ(b->GetAttributeCount(), 1u);
}

TEST(XMLNodeTest, NodeWithAValueTakesNoChildren)
{
    XMLNode root;
    XMLNode* valued = root.AppendNewChild("v", "x");
    XMLNode* loose = XMLNode::Create("c", nullptr);
    // Each refusal returns null and leaves loose without a parent, so the same node can still be
    // handed to root at the end.
    EXPECT_EQ(valued->AppendChild(loose), nullptr);
    EXPECT_EQ(valued->AppendNewChild("c", nullptr), nullptr);
    EXPECT_EQ(valued->AppendChildCopy(&root), nullptr);
    EXPECT_EQ(valued->InsertChildBefore(nullptr, loose), nullptr);
    EXPECT_EQ(valued->GetChildCount(), 0u);
    EXPECT_EQ(loose->GetParent(), nullptr);
    EXPECT_EQ(root.AppendChild(nullptr), nullptr);
    EXPECT_EQ(root.AppendChild(loose), loose);
    EXPECT_EQ(loose->GetParent(), &root);
}

TEST(XMLNodeTest, InsertsAndRemovesChildren)
{
    XMLNode root;
    XMLNode* a = root.AppendNewChild("a", nullptr);
    XMLNode* c = root.AppendNewChild("c", nullptr);
    root.InsertChildBefore(c, XMLNode::Create("b", nullptr));
    root.InsertChildAfter(c, XMLNode::Create("d", nullptr));
    // A null reference here, and a node that is not a child below, both put the new node at the
    // end.
    root.InsertChildBefore(nullptr, XMLNode::Create("e", nullptr));
    XMLNode absent;
    root.InsertChildAfter(&absent, XMLNode::Create("f", nullptr));
    // The reference comes first and the node to copy second. From a,b,c,d,e,f the copies of c land
    // on either side of a, which gives c,a,c,b,c,d,e,f.
    root.InsertChildCopyBefore(a, c);
    root.InsertChildCopyAfter(a, c);
    EXPECT_EQ(Names(&root), "c,a,c,b,c,d,e,f");
    EXPECT_EQ(root.InsertChildBefore(a, nullptr), nullptr);

    EXPECT_TRUE(root.RemoveChild(a));
    EXPECT_FALSE(root.RemoveChild(&absent));
    EXPECT_FALSE(root.RemoveChild(nullptr));
    // Removing a left seven children and this takes the leading copy of c, so six remain and index
    // 6 is one past the end.
    EXPECT_TRUE(root.RemoveChildAt(0));
    EXPECT_FALSE(root.RemoveChildAt(6));
    EXPECT_EQ(Names(&root), "c,b,c,d,e,f");
    root.AddAttribute("k", "v");
    root.RemoveAll();
    EXPECT_EQ(root.GetChildCount(), 0u);
    EXPECT_EQ(root.GetAttributeCount(), 0u);
}

TEST(XMLNodeTest, DeepCopyDropsBlankValuesAndChildrenOfValuedNodes)
{
    XMLNode source;
    source.SetName("s");
    source.AddAttribute("k", "v");
    XMLNode* blank = source.AppendNewChild("blank", nullptr);
    blank->AppendNewChild("kept", nullptr);
    blank->SetValue(" \t\r\n"); // set after the child, as text after children is
    XMLNode* valued = source.AppendNewChild("valued", nullptr);
    // The child has to go in before the value, since a node with a value refuses children.
    valued->AppendNewChild("dropped", nullptr);
    valued->SetValue("x");

    XMLNode parent;
    XMLNode* copy = parent.AppendNewChild("old", nullptr);
    copy->AppendNewChild("gone", nullptr);
    ASSERT_TRUE(copy->CopyFrom(&source));
    EXPECT_EQ(copy->GetParent(), &parent);
    EXPECT_STREQ(copy->GetName().GetBuffer(), "s");
    EXPECT_STREQ(copy->GetAttributeValue("k"), "v");
    EXPECT_EQ(Names(copy), "blank,valued");
    // A value of nothing but white space is dropped and the child survives; a real value is kept
    // and costs the node its children.
    EXPECT_TRUE(copy->GetChildAt(0)->GetValue().IsEmpty());
    EXPECT_EQ(Names(copy->GetChildAt(0)), "kept");
    EXPECT_STREQ(copy->GetChildAt(1)->GetValue().GetBuffer(), "x");
    EXPECT_EQ(copy->GetChildAt(1)->GetChildCount(), 0u);
    EXPECT_EQ(copy->GetChildAt(0)->GetParent(), copy);
}

// CopyFrom emptied the node before copying, so copying one of its own
// descendants read a destroyed source.
TEST(XMLNodeTest, CopyFromADescendantKeepsTheSourceAlive)
{
    XMLNode root;
    XMLNode* a = root.AppendNewChild("a", nullptr);
    a->AppendNewChild("b", "t");
    // The source lies inside the target. Afterwards root holds only b, so a is no longer in the
    // tree and must not be used again.
    ASSERT_TRUE(root.CopyFrom(a));
    EXPECT_STREQ(root.GetName().GetBuffer(), "a");
    EXPECT_EQ(Names(&root), "b");
    EXPECT_TRUE(root.CopyFrom(&root));
    EXPECT_FALSE(root.CopyFrom(nullptr));
}

// A copy took the parent pointer of its source, so a node copied from
// another tree pointed into that tree after it was destroyed.
TEST(XMLNodeTest, CopyKeepsItsOwnParent)
{
    XMLNode mine;
    XMLNode* node = mine.AppendNewChild("n", nullptr);
    {
        // The block destroys the source tree before the checks, so a parent link taken from it
        // would dangle by then.
        XMLNode other;
        XMLNode* source = other.AppendNewChild("s", nullptr);
        node->CopyFrom(source);
    }
    EXPECT_EQ(node->GetParent(), &mine);
    EXPECT_EQ(node->GetNextSibling(nullptr), nullptr);
}

TEST(XMLNodeTest, NodesReturnTheirMemory)
{
    const char* text = "<a>t<b><c/></b><!--x--></a>";
    XMLDoc warm; // the string pools stay once grown
    ASSERT_TRUE(warm.ParseString(text));
    warm.Clear();
    uint32_t blocks = Memory::GetAllocationCount();
    {
        XMLDoc doc;
        // Children the parser cannot append (after text) are freed too.
        ASSERT_TRUE(doc.ParseString(text));
        XMLNode* root = doc.GetRootElement();
        // The text t comes first and gives a its value, so b cannot be appended.
        EXPECT_EQ(root->GetChildCount(), 0u);
        XMLNode other;
        other.AppendChildCopy(root);
        other.AppendNewChild("n", nullptr)->AddAttribute("k", "v");
        EXPECT_EQ(other.AppendNewChild("m", nullptr)->AppendChildCopy(root)->GetParent()->GetName(), String("m"));
    }
    EXPECT_EQ(Memory::GetAllocationCount(), blocks);
}
