// The texts of the shadow receiver and shadow blur programs, which the
// shader tables (GFXDeviceShaderSources.cpp, GFXDeviceSpecialProgramTexts.cpp)
// list by key. Graphics device layer; constant, never freed.
#pragma once

namespace Orrery {
namespace EngineCore {

// Makes the program texts reachable by name without pulling the texts themselves into each
// including file. Each array is declared without a bound, so sizeof does not compile on it here
// and a reader must find the length another way. The extern matters to the defining file too: a
// const at namespace scope has internal linkage in C++, so a definition that sees no extern
// declaration would stay private to its file and users of the name would fail to link.
extern const char kShadowVertexText10[];
extern const char kShadowVertexText11[];
extern const char kShadowVertexText12[];
extern const char kShadowVertexText13[];
extern const char kShadowVertexText14[];
extern const char kShadowVertexText15[];
extern const char kShadowVertexText16[];
extern const char kShadowVertexText17[];
extern const char kShadowVertexText18[];
extern const char kShadowVertexText19[];
extern const char kShadowVertexText20[];
extern const char kShadowVertexText21[];
extern const char kShadowVertexText22[];
extern const char kShadowVertexText23[];
extern const char kShadowVertexText24[];
extern const char kShadowVertexText25[];
// The numbers run with gaps from 13 to 92, unlike the unbroken 10 to 25 of the vertex texts, so
// two neighbours do not imply that a number between them exists.
extern const char kShadowFragmentText13[];
extern const char kShadowFragmentText15[];
extern const char kShadowFragmentText18[];
extern const char kShadowFragmentText21[];
extern const char kShadowFragmentText24[];
extern const char kShadowFragmentText26[];
extern const char kShadowFragmentText29[];
extern const char kShadowFragmentText32[];
extern const char kShadowFragmentText47[];
extern const char kShadowFragmentText48[];
extern const char kShadowFragmentText49[];
extern const char kShadowFragmentText50[];
extern const char kShadowFragmentText67[];
extern const char kShadowFragmentText68[];
extern const char kShadowFragmentText69[];
extern const char kShadowFragmentText70[];
extern const char kShadowFragmentText71[];
extern const char kShadowFragmentText72[];
extern const char kShadowFragmentText81[];
extern const char kShadowFragmentText82[];
extern const char kShadowFragmentText83[];
extern const char kShadowFragmentText84[];
extern const char kShadowFragmentText85[];
extern const char kShadowFragmentText86[];
extern const char kShadowFragmentText87[];
extern const char kShadowFragmentText88[];
extern const char kShadowFragmentText89[];
extern const char kShadowFragmentText90[];
extern const char kShadowFragmentText91[];
extern const char kShadowFragmentText92[];
// The same kind of array under another name stem; none of these numbers also occurs among the
// kShadowFragmentText names.
extern const char kShadowFragmentProgram14[];
extern const char kShadowFragmentProgram22[];
extern const char kShadowFragmentProgram23[];
extern const char kShadowFragmentProgram25[];
extern const char kShadowFragmentProgram33[];
extern const char kShadowFragmentProgram34[];
extern const char kShadowFragmentProgram57[];
extern const char kShadowFragmentProgram58[];

} // namespace EngineCore
} // namespace Orrery
