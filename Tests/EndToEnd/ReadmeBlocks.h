// The README's fenced blocks as the tests that play its guide read them:
// each block's info string (its language and marker words such as
// "file=PATH" or "recipe=NAME") and its text; and the notes of the script
// reference (docs/ScriptAPI.md) that those tests hold to what a run shows.
#pragma once

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

namespace EndToEnd {

struct Block
{
    std::string info;
    std::string text;
};

// Every fenced block of the Markdown text, with its info string; a block
// indented under a list item loses its fence's indentation.
inline std::vector<Block> FencedBlocks(const std::string& markdown)
{
    std::vector<Block> blocks;
    std::istringstream lines(markdown);
    bool inside = false;
    size_t indent = 0;
    for (std::string line; std::getline(lines, line);)
    {
        const size_t start = line.find_first_not_of(' ');
        if (start != std::string::npos && line.compare(start, 3, "```") == 0)
        {
            if (!inside)
                blocks.push_back({line.substr(start + 3), ""});
            indent = start;
            inside = !inside;
            continue;
        }
        if (inside)
            blocks.back().text += line.substr(std::min(indent, start == std::string::npos ? line.size() : start)) + "\n";
    }
    return blocks;
}

// The value of the marker word "key=value" of an info string, or "".
inline std::string Marker(const std::string& info, const std::string& key)
{
    std::istringstream words(info);
    for (std::string word; words >> word;)
    {
        if (word.compare(0, key.size() + 1, key + "=") == 0)
            return word.substr(key.size() + 1);
    }
    return "";
}

inline bool HasWord(const std::string& info, const std::string& word)
{
    std::istringstream words(info);
    for (std::string w; words >> w;)
    {
        if (w == word)
            return true;
    }
    return false;
}

// The text of every block marked "recipe=name", in order, joined, of the
// blocks whose language (the info string's first word) is language and,
// for Lua, marked "model=" the given model.
inline std::string RecipeText(const std::string& markdown, const std::string& name, const std::string& language,
                              const std::string& model = "")
{
    std::string text;
    for (const Block& block : FencedBlocks(markdown))
    {
        std::istringstream words(block.info);
        std::string first;
        words >> first;
        if (first == language && Marker(block.info, "recipe") == name && Marker(block.info, "model") == model)
            text += block.text;
    }
    return text;
}

// The text of the block marked "file=path" (a file of the guide's first
// game, such as "mygame/Game.txt"), or "".
inline std::string FileText(const std::string& markdown, const std::string& path)
{
    for (const Block& block : FencedBlocks(markdown))
    {
        if (Marker(block.info, "file") == path)
            return block.text;
    }
    return "";
}

// The note of a reference entry (docs/ScriptAPI.md, the row anchored at the
// entry's name), or "".
inline std::string ReferenceNote(const std::string& reference, const std::string& entry)
{
    size_t row = reference.find("<a id=\"" + entry + "\"></a>");
    // A constant's row has no anchor: its name stands in its first cell.
    if (row == std::string::npos)
        row = reference.find("| `" + entry + "` |");
    if (row == std::string::npos)
        return "";
    const size_t end = reference.find(" |\n", row);
    const size_t start = reference.rfind(" | ", end);
    return end == std::string::npos || start < row ? "" : reference.substr(start + 3, end - start - 3);
}

// The text with each run of spaces and line breaks made one space, as a
// reader sees it.
inline std::string Flat(const std::string& text)
{
    std::string flat;
    for (const char c : text)
    {
        const bool space = c == ' ' || c == '\n';
        if (!space || (!flat.empty() && flat.back() != ' '))
            flat += space ? ' ' : c;
    }
    return flat;
}

} // namespace EndToEnd
