/*
 * Turns a game's text description and its Lua scripts into a GameSource, or makes a benchmark game
 * in code, and checks the names its parts use for one another. ReadSourceFolder feeds Game.txt
 * line by line through ReadLine, where a Fields object hands out the line's values and keeps its
 * first fault, then splits each Lua file into declarations and functions. CheckReferences has to
 * come last, because it compares names across the whole game, AI models included. The first fault
 * stops the reading with false and a message that mostly begins with file and line; suspicions
 * that do not stop it gather as warnings in the game.
 */
#include "DemoSource.h"

#include "EngineCore/HighLevel/AI/AIModel.h"
#include "EngineCore/HighLevel/AI/API/AIScriptAPI.h"
#include "EngineCore/HighLevel/Scripting/ScriptAPIPackage.h"
#include "EngineCore/HighLevel/Scene/SceneRenderSettings.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <strings.h>

namespace DemoBuilder {

namespace {

// The endings that, after an underscore, make a script function a state function. ClassifyFunction
// matches them exactly, WarnAboutLetterCase without regard to letter case.
const char* const kStateEvents[] = {"onEnter", "onLoop", "onLeave"};

// The prefix of a message, such as "Game.txt:4: ". It ends in a blank, so callers append their
// text directly.
std::string Where(const std::string& file, int line) { return file + ":" + std::to_string(line) + ": "; }

// The rule for names in descriptions and scripts: letters, digits and underscores, no digit first,
// not empty. "Mover2" passes, "2Mover" and "big-cube" do not.
bool IsIdentifier(const std::string& name)
{
    // The casts matter here and below: isdigit and isalnum are undefined for a negative char,
    // which a byte of UTF-8 text can be.
    if (name.empty() || std::isdigit(static_cast<unsigned char>(name[0])))
        return false;
    return std::all_of(name.begin(), name.end(),
                       [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; });
}

// Splits a line at its blanks after cutting it at the first '#', wherever that stands: "mesh
// name=Cube # a box" gives "mesh" and "name=Cube". A field's value can therefore hold neither a
// blank nor a '#'. A blank or comment line gives no words.
std::vector<std::string> Words(const std::string& line)
{
    std::istringstream in(line.substr(0, line.find('#')));
    std::vector<std::string> words;
    for (std::string word; in >> word;)
        words.push_back(word);
    return words;
}

// True when the whole text is one number that fits a float. Value may be written on failure too,
// so a caller with a default to protect reads into a variable of its own.
bool ReadFloat(const std::string& text, float& value)
{
    if (text.empty())
        return false;
    char* end = nullptr;
    errno = 0;
    value = std::strtof(text.c_str(), &end);
    // A rest such as the "m" of "12m" leaves end short of the terminator, and an overflow such as
    // "1e50" sets errno. The words "nan" and "inf" do pass strtof, which is why callers with a
    // range test it in a way that NaN fails.
    return *end == '\0' && errno == 0;
}

// Reads exactly three numbers parted by two commas. "1,2" and "1,2,3,4" are refused by the comma
// test, "1,,3" by ReadFloat on the empty part. After a failure v may hold some of the new numbers.
bool ReadVec3(const std::string& text, Vec3& v)
{
    std::string parts[3];
    size_t start = 0;
    for (int i = 0; i < 3; ++i)
    {
        size_t comma = text.find(',', start);
        // The first two parts must be followed by a comma and the third must not; either mismatch
        // ends the reading.
        if ((i < 2) != (comma != std::string::npos))
            return false;
        parts[i] = text.substr(start, i < 2 ? comma - start : std::string::npos);
        // In the last round comma is npos and this wraps to 0, but the loop ends there and start
        // is not read again.
        start = comma + 1;
    }
    return ReadFloat(parts[0], v.x) && ReadFloat(parts[1], v.y) && ReadFloat(parts[2], v.z);
}

// Reads up to eight hexadecimal digits, with or without "0x". Value is left alone on failure.
bool ReadHex32(const std::string& text, uint32_t& value)
{
    // Ten characters are room for "0x" and eight digits. The length alone does not keep the value
    // in range: "123456789" is short enough and is refused by the comparison below.
    if (text.empty() || text.size() > 10)
        return false;
    char* end = nullptr;
    // Parsed in 64 bits so that too large a number is seen rather than cut. A minus sign wraps to
    // a huge value, so "-1" fails the range test as well.
    unsigned long long parsed = std::strtoull(text.c_str(), &end, 16);
    if (*end != '\0' || parsed > 0xFFFFFFFFull)
        return false;
    value = static_cast<uint32_t>(parsed);
    return true;
}

// One line of the description: its keyword, its "key=value" fields and its
// bare flags. Each field is taken once; what is left over is an error.
class Fields
{
public:
    // Sorts the words after the keyword, which is word 0, into fields and flags. The first '='
    // parts key from value, so a value may contain further ones, and "name=" is a field with an
    // empty value. A field given twice keeps its first value and records the error; a flag given
    // twice counts once.
    Fields(const std::vector<std::string>& words, std::string where) : m_where(std::move(where))
    {
        for (size_t i = 1; i < words.size(); ++i)
        {
            size_t equals = words[i].find('=');
            if (equals == std::string::npos)
                m_flags.insert(words[i]);
            else if (!m_values.emplace(words[i].substr(0, equals), words[i].substr(equals + 1)).second)
                m_error = m_where + "field '" + words[i].substr(0, equals) + "' given twice";
        }
    }
    // Takes a text field out of the line. False means that a required field is missing; an absent
    // optional field gives true and leaves out as it was, so callers that care test for the empty
    // text as well. A field given empty counts as present, even when required.
    bool Text(const char* key, std::string& out, bool required)
    {
        auto found = m_values.find(key);
        if (found == m_values.end())
        {
            if (required && m_error.empty())
                m_error = m_where + "missing field '" + key + "'";
            return !required;
        }
        out = found->second;
        // Taking the field away is what lets Finish report the leftovers as unknown. A second read
        // of the same key finds nothing.
        m_values.erase(found);
        return true;
    }
    // Looks without taking: the field still has to be read with Text, or Finish calls it unknown.
    bool Has(const char* key) const { return m_values.count(key) != 0; }
    // Reads the required name. A bad one is still left in out, but the line then fails in Finish.
    bool Name(std::string& out)
    {
        if (!Text("name", out, true))
            return false;
        if (!IsIdentifier(out))
            return Fail("name '" + out + "' is not a plain identifier");
        return true;
    }
    // Reads an optional vector. Absent or empty keeps what out holds, so the caller sets the
    // default first.
    bool Vector(const char* key, Vec3& out)
    {
        std::string text;
        if (!Text(key, text, false) || text.empty())
            return true;
        // Fail returns false, so the "||" both records the fault and gives the method's result.
        // The same pattern serves the other readers.
        return ReadVec3(text, out) || Fail(std::string("field '") + key + "' is not three numbers x,y,z");
    }
    // Reads an optional 32-bit number such as "0xFF8000" or "FF8000"; absent or empty keeps the
    // default in out.
    bool Hex(const char* key, uint32_t& out)
    {
        std::string text;
        if (!Text(key, text, false) || text.empty())
            return true;
        if (text.compare(0, 2, "0x") == 0)
            text = text.substr(2);
        return ReadHex32(text, out) || Fail(std::string("field '") + key + "' is not a 32-bit hexadecimal number");
    }
    // A number above 0 (or at least 0 when zero is allowed) up to most.
    bool Number(const char* key, float& out, bool zero, float most)
    {
        std::string text;
        if (!Text(key, text, false) || text.empty())
            return true;
        // Read into a local first, so that out keeps its default when the text is refused.
        float value = 0.0f;
        // The comparisons are written as "not in range" on purpose: NaN compares false with
        // everything and so is refused, where "value > most" would let it through. Infinity fails
        // the upper limit.
        if (!ReadFloat(text, value) || !(zero ? value >= 0.0f : value > 0.0f) || !(value <= most))
            return Fail(std::string("field '") + key + "' is not a number " + (zero ? "from 0" : "above 0") +
                        " to " + Decimal(most));
        out = value;
        return true;
    }
    // Tells whether a bare word such as "lit" was given and takes it, so that Finish does not
    // report it.
    bool Flag(const char* flag) { return m_flags.erase(flag) != 0; }
    // Records a fault with the line's place unless an earlier one is kept. It returns false so
    // that readers can end with "return fields.Fail(...)".
    bool Fail(const std::string& why)
    {
        if (m_error.empty())
            m_error = m_where + why;
        return false;
    }
    // False, with the error, when a field or flag was not used or was wrong.
    bool Finish(std::string& error)
    {
        // Leftovers count only on a line without faults: a reader that gave up early leaves good
        // fields untaken, and calling those unknown would hide the real fault. Of several
        // leftovers the first in sorted order is named, not the first written.
        if (m_error.empty() && !m_values.empty())
            m_error = m_where + "unknown field '" + m_values.begin()->first + "'";
        if (m_error.empty() && !m_flags.empty())
            m_error = m_where + "unknown word '" + *m_flags.begin() + "'";
        // Error is overwritten on success too, with the empty text.
        error = m_error;
        return m_error.empty();
    }

private:
    std::string m_where;
    // The fields not taken yet; each successful Text call removes one.
    std::map<std::string, std::string> m_values;
    std::set<std::string> m_flags;
    // The line's first fault with its place in front, empty while there is none.
    std::string m_error;
};

// Splits at commas. Empty text gives no items, "a,,b" keeps an empty one in the middle, and "a,"
// gives just "a". CheckReferences lets empty names pass in sound banks and in a scene's musics,
// but not among AI models or particle systems.
std::vector<std::string> SplitList(const std::string& text)
{
    std::vector<std::string> items;
    std::istringstream in(text);
    for (std::string item; std::getline(in, item, ',');)
        items.push_back(item);
    return items;
}

// "<model>[@x,y,z];...": the children of a group model, each at its place
// in the group (the group's origin without one).
bool ReadChildren(const std::string& text, std::vector<ChildSource>& children, Fields& fields)
{
    // "Body;Wheel@1,0,2" gives Body at the default place and Wheel at 1,0,2. A semicolon at the
    // end adds nothing, while ";;" makes an empty item whose name is refused.
    std::istringstream in(text);
    for (std::string item; std::getline(in, item, ';');)
    {
        ChildSource child;
        const size_t at = item.find('@');
        child.model = item.substr(0, at);
        if (!IsIdentifier(child.model))
            return fields.Fail("child model '" + child.model + "' is not a plain identifier");
        if (at != std::string::npos && !ReadVec3(item.substr(at + 1), child.at))
            return fields.Fail("the place of child '" + child.model + "' is not three numbers x,y,z");
        // Whether the model exists, and stands above the group, is left to CheckReferences.
        children.push_back(child);
    }
    return true;
}

// Reads a camera, light or object line into one ObjectSource. A false return may leave fields
// unread; the fault is already in fields, so they are not reported as unknown.
bool ReadObject(const std::string& keyword, Fields& fields, ObjectSource& object)
{
    if (!fields.Name(object.name) || !fields.Vector("at", object.at))
        return false;
    if (keyword == "camera")
    {
        object.kind = ObjectSource::kCamera;
        object.active = fields.Flag("active");
        std::string aim;
        // Text gives true for an absent optional field, so it is the text not being empty that
        // tells an aimed camera from one without an aim.
        object.aimed = fields.Text("aim", aim, false) && !aim.empty();
        if (object.aimed && !ReadVec3(aim, object.aim))
            return fields.Fail("field 'aim' is not three numbers x,y,z");
        return true;
    }
    if (keyword == "light")
    {
        object.kind = ObjectSource::kLight;
        std::string kind;
        if (!fields.Text("kind", kind, true) || !fields.Hex("color", object.color))
            return false;
        std::string range;
        // An absent range keeps the default that object came with. The negated comparison refuses
        // NaN along with zero and negative numbers.
        if (fields.Text("range", range, false) && !range.empty() &&
            (!ReadFloat(range, object.range) || !(object.range > 0.0f)))
            return fields.Fail("field 'range' is not a positive number");
        if (!fields.Vector("aim", object.aim))
            return false;
        object.castsShadows = fields.Flag("shadows");
        if (kind == "point")
            object.lightKind = ObjectSource::kLightPoint;
        else if (kind == "directional")
            object.lightKind = ObjectSource::kLightDirectional;
        else
            return fields.Fail("light kind '" + kind + "' is neither point nor directional");
        return true;
    }
    // What is neither camera nor light is a shape, which needs a model and may hang from a parent.
    // Both are plain names here; CheckReferences looks them up.
    object.kind = ObjectSource::kShape;
    if (!fields.Text("model", object.model, true) || !fields.Text("parent", object.parent, false) ||
        !fields.Text("reflect", object.reflect, false))
        return false;
    // Reflect may be empty, else it must have the form of a name; Fail supplies both the message
    // and the false.
    return object.reflect.empty() || IsIdentifier(object.reflect) ||
           fields.Fail("render map '" + object.reflect + "' is not a plain identifier");
}

// The scene's sectors and what their sectors do not see.
bool ReadSectorLine(const std::string& keyword, Fields& fields, int number, SceneSource& scene)
{
    // A scene has one 'sectors' line at most. Its smallest sector size is 16 on each axis unless
    // min= gives another.
    if (keyword == "sectors")
    {
        if (scene.sectorized)
            return fields.Fail("a second 'sectors' line in the scene");
        scene.sectorized = true;
        scene.minSectorSize = {16.0f, 16.0f, 16.0f};
        return fields.Vector("min", scene.minSectorSize);
    }
    // The pair is kept as names with its line number, since its objects may be described further
    // down. CheckReferences looks them up once the whole game is read, and refuses the pair then
    // if the scene has no 'sectors' line, so the order of the two kinds of line is free.
    UnseenSource unseen;
    unseen.line = number;
    if (!fields.Text("from", unseen.from, true) || !fields.Text("hidden", unseen.hidden, true))
        return false;
    scene.unseen.push_back(unseen);
    return true;
}

// Heights an author may give, in metres; beyond them a typing slip is likelier.
const float kMostTerrainHeight = 100000.0f;
// The longest side of a terrain from a height map, in metres.
const float kMostTerrainSide = 65536.0f;

// The line with heightmap=: the picture, its side in metres and the
// heights of its black and white.
bool ReadHeightMapTerrain(Fields& fields, TerrainSource& terrain)
{
    // These two belong to the terrain without a height map. They are read just to be taken, so
    // that the author gets the message below and not "unknown field".
    std::string chunks, size, low, high;
    fields.Text("chunks", chunks, false);
    fields.Text("size", size, false);
    if (!chunks.empty() || !size.empty())
        return fields.Fail("a terrain from a height map takes side=, low= and high=, not chunks= or size= (its "
                           "picture's size sets its chunks)");
    if (!fields.Number("side", terrain.side, false, kMostTerrainSide))
        return false;
    // Number refuses a given 0, so a side still at 0 here was not given at all.
    if (terrain.side == 0.0f)
        return fields.Fail("missing field 'side' (the terrain's side in metres)");
    if (!fields.Text("high", high, true))
        return false;
    // A required field counts as present when written as "high=", so the empty value needs a test
    // of its own.
    if (high.empty())
        return fields.Fail("missing field 'high' (the height of the picture's white in metres)");
    fields.Text("low", low, false);
    // Shared by both heights. An empty text keeps the default in out; NaN and infinity fail the
    // comparison with the limit.
    auto height = [&](const char* key, const std::string& text, float& out) {
        return text.empty() || (ReadFloat(text, out) && std::fabs(out) <= kMostTerrainHeight) ||
               fields.Fail(std::string("field '") + key + "' is not a height in metres from -" +
                                   std::to_string(static_cast<int>(kMostTerrainHeight)) + " to " +
                                   std::to_string(static_cast<int>(kMostTerrainHeight)));
    };
    if (!height("low", low, terrain.low) || !height("high", high, terrain.high))
        return false;
    // Equal heights are refused too: low=10 high=10 would leave black and white no difference to
    // span.
    return terrain.high > terrain.low || fields.Fail("field 'high' is not above field 'low' (" +
                                                     Decimal(terrain.low) + " metres)");
}

// Reads either form of a terrain line into the scene. The field heightmap= chooses the form, and
// each form refuses the other's fields.
bool ReadTerrainLine(Fields& fields, SceneSource& scene, const std::string& where)
{
    // This test has to come before the terrain is touched, since it asks whether an earlier line
    // has already filled it.
    if (scene.terrain.Exists())
        return fields.Fail("a second 'terrain' line in the scene");
    scene.terrain.where = where;
    if (fields.Has("heightmap"))
    {
        fields.Text("heightmap", scene.terrain.heightMap, true);
        if (scene.terrain.heightMap.empty())
            return fields.Fail("field 'heightmap' names no picture");
        return ReadHeightMapTerrain(fields, scene.terrain);
    }
    // Read as a float because Number handles floats; 1 stands when the field is absent.
    float chunks = 1.0f;
    if (!fields.Number("chunks", chunks, false, 16.0f) || !fields.Number("size", scene.terrain.size, false, 1024.0f))
        return false;
    // A count with a fraction changes in the round trip: 2.5 becomes 2 and is refused. So is 0.5,
    // which becomes 0, and no terrain with zero chunks gets through. The limit of 16 above keeps
    // the cast in range.
    if (chunks != static_cast<float>(static_cast<uint32_t>(chunks)))
        return fields.Fail("field 'chunks' is not a whole number");
    scene.terrain.chunks = static_cast<uint32_t>(chunks);
    return true;
}

// The largest side of a render map: the runtime draws a texture at most
// this many pixels a side on every device it runs on.
const uint16_t kMostRenderMapSide = 2048;

// A side of a render map: the device makes its texture at a power of two.
bool ReadRenderMapSide(Fields& fields, const char* key, uint16_t& side)
{
    // Read as text and parsed here rather than with Number, since a side must be a whole number.
    // Side keeps its default when the field is absent, empty or refused.
    std::string text;
    if (!fields.Text(key, text, false) || text.empty())
        return true;
    char* end = nullptr;
    errno = 0;
    const unsigned long value = std::strtoul(text.c_str(), &end, 10);
    // strtoul would accept leading blanks and a sign, so the first character must be a digit. A
    // power of two shares no bit with the number below it: 512 & 511 is 0, while 768 & 767 is 512
    // and is refused. Zero would pass that test, hence the lower limit.
    if (std::isdigit(static_cast<unsigned char>(text[0])) && *end == '\0' && errno == 0 && value >= 1 &&
        value <= kMostRenderMapSide && (value & (value - 1)) == 0)
    {
        side = static_cast<uint16_t>(value);
        return true;
    }
    return fields.Fail(std::string("field '") + key + "' is not a power of two from 1 to " +
                       std::to_string(kMostRenderMapSide) + " (the sizes a render map's texture is made at)");
}

// A line that packs one file of the author's: its name and its file.
template <typename Source>
Source ReadFileLine(Fields& fields, const std::string& where, int number)
{
    // The item is returned even when a field was wrong. The caller adds it to the game, but the
    // line fails in Finish and reading stops there.
    Source source;
    source.where = where;
    source.line = number;
    fields.Name(source.name);
    // Text accepts "file=" as present, so the empty name is caught here.
    if (fields.Text("file", source.file, true) && source.file.empty())
        fields.Fail("field 'file' names no file");
    return source;
}

// Dispatches one description line by its keyword.
bool ReadLine(const std::vector<std::string>& words, const std::string& fileName, int number, GameSource& game,
              std::string& error)
{
    // The branches below mostly ignore what the readers return: Fields remembers the first fault,
    // and Finish turns it into the result. An item with a fault is still added to its list, so a
    // game is not to be used after a false return.
    Fields fields(words, Where(fileName, number));
    const std::string& keyword = words[0];
    if (keyword == "game")
    {
        std::string users;
        // Has to be tested before Name writes the new name into the game.
        if (!game.name.empty())
            fields.Fail("a second 'game' line");
        game.line = number;
        fields.Name(game.name);
        fields.Hex("id", game.id);
        fields.Text("user", users, false);
        game.userAIModels = SplitList(users);
    }
    else if (keyword == "mesh")
    {
        MeshSource mesh;
        mesh.line = number;
        // The box of a mesh line without box=.
        mesh.box = {1.0f, 1.0f, 1.0f};
        fields.Name(mesh.name);
        fields.Vector("box", mesh.box);
        game.meshes.push_back(mesh);
    }
    else if (keyword == "material")
    {
        MaterialSource material;
        material.line = number;
        fields.Name(material.name);
        std::string diffuse;
        // Unlike the optional colours below, which go through Hex, an empty "diffuse=" is an
        // error, because ReadHex32 refuses empty text.
        if (fields.Text("diffuse", diffuse, true) && !ReadHex32(diffuse, material.diffuse))
            fields.Fail("field 'diffuse' is not a 32-bit hexadecimal number");
        fields.Hex("ambient", material.ambient);
        fields.Hex("specular", material.specular);
        material.lit = fields.Flag("lit");
        if (fields.Text("rendermap", material.renderMap, false) && !material.renderMap.empty() &&
            !IsIdentifier(material.renderMap))
            fields.Fail("render map '" + material.renderMap + "' is not a plain identifier");
        if (fields.Text("texture", material.texture, false) && !material.texture.empty() &&
            !IsIdentifier(material.texture))
            fields.Fail("texture '" + material.texture + "' is not a plain identifier");
        material.vertexColors = fields.Flag("vertexcolors");
        // Opaque unless given. Number keeps it from 0 to 255, so the cast fits; a fraction is cut,
        // 127.9 becoming 127.
        float opacity = 255.0f;
        fields.Number("opacity", opacity, true, 255.0f);
        material.opacity = static_cast<uint8_t>(opacity);
        std::string shadows;
        fields.Text("shadows", shadows, false);
        // "cast,receive" sets both; without the field the list is empty and the material's
        // defaults stand.
        for (const std::string& word : SplitList(shadows))
        {
            if (word == "cast")
                material.castsShadows = true;
            else if (word == "receive")
                material.receivesShadows = true;
            else
                fields.Fail("shadows '" + word + "' is neither cast nor receive");
        }
        game.materials.push_back(material);
    }
    else if (keyword == "texture")
    {
        TextureSource texture;
        texture.where = Where(fileName, number);
        texture.line = number;
        fields.Name(texture.name);
        std::string color;
        fields.Text("file", texture.file, false);
        // The colour is required exactly when there is no file. An empty "file=" counts as none,
        // so it still asks for a colour.
        if (fields.Text("color", color, texture.file.empty()) && !color.empty() && !texture.file.empty())
            fields.Fail("a texture has a colour or a file, not both");
        else if (!color.empty() && !ReadHex32(color, texture.color))
            fields.Fail("field 'color' is not a 32-bit hexadecimal number");
        game.textures.push_back(texture);
    }
    else if (keyword == "movie")
    {
        MovieSource movie;
        movie.line = number;
        fields.Name(movie.name);
        fields.Text("file", movie.file, true);
        game.movies.push_back(movie);
    }
    else if (keyword == "font")
    {
        FontSource font;
        font.line = number;
        fields.Name(font.name);
        fields.Text("system", font.system, false);
        game.fonts.push_back(font);
    }
    else if (keyword == "pixelmap")
    {
        PixelMapSource map;
        map.line = number;
        fields.Name(map.name);
        // Unlike a render map's sides, these need not be powers of two.
        fields.Number("width", map.width, false, 2048.0f);
        fields.Number("height", map.height, false, 2048.0f);
        game.pixelMaps.push_back(map);
    }
    else if (keyword == "rendermap")
    {
        RenderMapSource map;
        map.line = number;
        fields.Name(map.name);
        ReadRenderMapSide(fields, "width", map.width);
        ReadRenderMapSide(fields, "height", map.height);
        game.renderMaps.push_back(map);
    }
    else if (keyword == "model")
    {
        ModelSource model;
        model.line = number;
        std::string ai, particles, children;
        fields.Name(model.name);
        fields.Text("mesh", model.mesh, false);
        fields.Text("material", model.material, false);
        fields.Text("ai", ai, false);
        fields.Text("particles", particles, false);
        fields.Text("trail", model.trail, false);
        fields.Text("soundbank", model.soundBank, false);
        fields.Text("children", children, false);
        model.aiModels = SplitList(ai);
        model.particles = SplitList(particles);
        ReadChildren(children, model.children, fields);
        if (model.mesh.empty() && model.particles.empty() && model.trail.empty() && model.children.empty())
            fields.Fail("a model needs a mesh, particles, a trail or children");
        game.models.push_back(model);
    }
    else if (keyword == "particles")
    {
        ParticleSource particles;
        particles.line = number;
        // Zero when the field is absent, and this replaces whatever the struct started with. The
        // limit of 255 lets the cast fit one byte.
        float speed = 0.0f;
        fields.Name(particles.name);
        fields.Hex("color", particles.color);
        fields.Number("size", particles.size, false, 1000.0f);
        fields.Number("speed", speed, true, 255.0f);
        particles.speed = static_cast<uint8_t>(speed);
        // Given in seconds, kept in eighths of a second (one at least).
        float life = particles.life / 8.0f;
        // The struct's own default, in eighths, was turned into seconds above, so an absent field
        // comes back unchanged. The limit of 31.875 seconds is 255 eighths, the most the byte
        // holds.
        fields.Number("life", life, false, 31.875f);
        // life=2 is kept as 16. life=0.05 gives 0.4, which rounds to 0 and is raised to 1, so a
        // short life does not turn into none.
        particles.life = static_cast<uint8_t>(std::max(1.0f, std::round(life * 8.0f)));
        game.particles.push_back(particles);
    }
    else if (keyword == "trail")
    {
        TrailSource trail;
        trail.line = number;
        fields.Name(trail.name);
        fields.Hex("color", trail.color);
        fields.Number("width", trail.width, false, 1000.0f);
        fields.Number("life", trail.life, false, 1000.0f);
        game.trails.push_back(trail);
    }
    else if (keyword == "sound")
    {
        SoundSource sound;
        sound.where = Where(fileName, number);
        sound.line = number;
        fields.Name(sound.name);
        fields.Text("file", sound.file, false);
        if (!sound.file.empty())
        {
            // A tone beside a file is refused whatever its value, the
            // default's too.
            std::string tone, seconds;
            // Taken as text, since Number would leave the value unchanged for an empty field and
            // the line would not show that one was written.
            fields.Text("tone", tone, false);
            fields.Text("seconds", seconds, false);
            if (!tone.empty() || !seconds.empty())
                fields.Fail("a sound is a tone or a file, not both");
        }
        // Beside a file these two were already taken above, so the calls find nothing and the
        // defaults stand.
        fields.Number("tone", sound.hertz, false, 11025.0f);
        fields.Number("seconds", sound.seconds, false, 60.0f);
        game.sounds.push_back(sound);
    }
    else if (keyword == "music")
        game.musics.push_back(ReadFileLine<MusicSource>(fields, Where(fileName, number), number));
    else if (keyword == "xml")
        game.xmls.push_back(ReadFileLine<XMLSource>(fields, Where(fileName, number), number));
    else if (keyword == "soundbank")
    {
        SoundBankSource bank;
        bank.line = number;
        std::string sounds;
        fields.Name(bank.name);
        fields.Text("sounds", sounds, true);
        bank.sounds = SplitList(sounds);
        game.soundBanks.push_back(bank);
    }
    else if ((keyword == "sectors" || keyword == "unseen" || keyword == "terrain") && game.scenes.empty())
        fields.Fail("'" + keyword + "' before any 'scene' line");
    else if (keyword == "sectors" || keyword == "unseen")
        ReadSectorLine(keyword, fields, number, game.scenes.back());
    else if (keyword == "terrain")
        ReadTerrainLine(fields, game.scenes.back(), Where(fileName, number));
    else if (keyword == "scene")
    {
        // Added before its fields are read: the sectors, unseen, terrain, camera, light and object
        // lines that follow go to the last scene in the list.
        game.scenes.emplace_back();
        SceneSource& scene = game.scenes.back();
        scene.line = number;
        std::string outline, musics;
        // True for an absent field too; the empty text then gives an empty list.
        if (fields.Text("music", musics, false))
            scene.musics = SplitList(musics);
        if (fields.Name(scene.name) && fields.Text("outline", outline, false) && !outline.empty())
        {
            const std::vector<std::string> items = SplitList(outline);
            float value = 0.0f;
            // Stops at the first item that is no number, which leaves outline shorter than items.
            // The comparison below catches that as well as a wrong count.
            for (size_t i = 0; i < items.size() && ReadFloat(items[i], value); ++i)
                scene.outline.push_back(value);
            const size_t count = Orrery::EngineCore::SceneRenderSettings::kSecondEffectBlockCount;
            // Both sizes are tested: nine items of which the ninth is no number would leave
            // exactly eight values.
            if (items.size() != count || scene.outline.size() != count)
                fields.Fail("field 'outline' is not eight numbers");
        }
    }
    else if (keyword == "camera" || keyword == "light" || keyword == "object")
    {
        if (game.scenes.empty())
        {
            fields.Fail("'" + keyword + "' before any 'scene' line");
            // Leaves before the object is stored, because back() of an empty list is undefined.
            return fields.Finish(error);
        }
        ObjectSource object;
        object.line = number;
        ReadObject(keyword, fields, object);
        game.scenes.back().objects.push_back(object);
    }
    else
        fields.Fail("unknown keyword '" + keyword + "'");
    // The fields keep the first fault of the line.
    return fields.Finish(error);
}

// The text after the first count words of text, without the blanks around it.
std::string AfterWords(const std::string& text, int count)
{
    // Works on the raw text rather than on Words, because a quoted default may contain several
    // blanks in a row or a '#', and both would be lost there.
    const char* const blanks = " \t\r\n\v\f";
    size_t at = 0;
    // Each round skips the blanks before a word and then the word itself. When the words run out,
    // at becomes npos and stays so, and the result is empty.
    for (int i = 0; i < count && at != std::string::npos; ++i)
        at = text.find_first_of(blanks, text.find_first_not_of(blanks, at));
    const size_t first = at == std::string::npos ? at : text.find_first_not_of(blanks, at);
    if (first == std::string::npos)
        return std::string();
    // For "variable greeting string "hi # you"" and a count of 3 this returns the quoted part,
    // quotes included.
    return text.substr(first, text.find_last_not_of(blanks) + 1 - first);
}

// A string variable's default (words holds four or more): one word, or a
// text in double quotes taken as its content (spaces and the empty text
// included, '#' too).
bool ReadStringDefault(const std::string& declaration, const std::vector<std::string>& words, std::string& value)
{
    // Skips "variable", the name and the type. What follows is the default as the author typed it.
    const std::string rest = AfterWords(declaration, 3);
    if (rest.empty() || rest[0] != '"')
    {
        value = words[3];
        // Without quotes the default ends at the first blank, so any further word is a fault and
        // not part of the text.
        return words.size() == 4;
    }
    // The text must close with a quote that is the next one after the opening. A single quote mark
    // alone, a quote inside the text and a remark after it are all refused; there is no escape for
    // a quote. The pair "" passes and gives the empty text.
    if (rest.size() < 2 || rest.back() != '"' || rest.find('"', 1) != rest.size() - 1)
        return false;
    value = rest.substr(1, rest.size() - 2);
    return true;
}

// Reads what follows "--@" in a script and adds one state or variable to the model. In "return
// error = ..., false" the comma operator stores the message first and then makes false the result;
// this form recurs below.
bool ReadDeclaration(const std::string& declaration, const std::string& where, AIModelSource& model,
                     std::string& error)
{
    const std::vector<std::string> words = Words(declaration);
    if (words.size() >= 2 && words[0] == "state" && words.size() <= 3)
    {
        if (!IsIdentifier(words[1]))
            return error = where + "state name '" + words[1] + "' is not a plain identifier", false;
        model.states.push_back(words[1]);
        if (words.size() == 3 && words[2] != "initial")
            return error = where + "unknown word '" + words[2] + "'", false;
        if (words.size() == 3)
            model.initialState = words[1];
        return true;
    }
    // More than four words are let through just for a string, whose quoted text Words has split at
    // its blanks.
    if (words.size() >= 3 && words[0] == "variable" && (words.size() <= 4 || words[2] == "string"))
    {
        VariableSource variable;
        variable.name = words[1];
        // The default stays as text in the author's own spelling; for a number ReadFloat below
        // checks it but its result is not kept. A string's text is replaced by ReadStringDefault.
        variable.value = words.size() == 4 ? words[3] : "";
        if (!IsIdentifier(variable.name))
            return error = where + "variable name '" + variable.name + "' is not a plain identifier", false;
        float number;
        // Three words mean that no default was written, which suits the types without one.
        // "variable speed number" ends up in the last branch with its message.
        if (words.size() == 3)
        {
            if (words[2] == "table")
                variable.type = VariableSource::kTable;
            else if (words[2] == "hashtable")
                variable.type = VariableSource::kHashTable;
            else if (words[2] == "xml")
                variable.type = VariableSource::kXML;
            else
                return error = where + "variable '" + variable.name + "' needs a default, or the type table, hashtable or xml", false;
        }
        else if (words[2] == "number" && ReadFloat(words[3], number))
            variable.type = VariableSource::kNumber;
        else if (words[2] == "boolean" && (words[3] == "true" || words[3] == "false"))
            variable.type = VariableSource::kBoolean;
        else if (words[2] == "string" && ReadStringDefault(declaration, words, variable.value))
            variable.type = VariableSource::kString;
        else if (words[2] == "string")
            return error = where + "variable '" + variable.name +
                           "' needs a default of one word or one text in double quotes", false;
        else
            return error = where + "variable '" + variable.name + "' needs number, string or boolean and a default of that type", false;
        model.variables.push_back(variable);
        return true;
    }
    error = where + "a declaration is 'variable <name> <type> <default>' or 'state <name> [initial]'";
    return false;
}

// Sorts a function by its name: "<State>_<event>" of a declared state, a
// handler "on...", else a plain function.
bool ClassifyFunction(const AIModelSource& model, FunctionSource& function, std::string& error)
{
    // The state endings are tried before the "on" prefix, so "onFoot_onLoop" belongs to the state
    // "onFoot" and is no handler. The list of states must be complete by now, or a declared state
    // would be refused.
    for (const char* event : kStateEvents)
    {
        const std::string suffix = std::string("_") + event;
        const std::string& name = function.name;
        // There must be something before the underscore: "_onLoop" alone has no state and becomes
        // a plain function. "Moving_onLoop" gives the state "Moving" and the event "onLoop".
        if (name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
        {
            function.state = name.substr(0, name.size() - suffix.size());
            function.event = event;
            if (std::find(model.states.begin(), model.states.end(), function.state) == model.states.end())
                return error = Where(model.fileName, function.line) + "'" + name + "' belongs to the undeclared state '" +
                               function.state + "'", false;
            function.kind = FunctionSource::kStateFunction;
            return true;
        }
    }
    function.kind = function.name.compare(0, 2, "on") == 0 ? FunctionSource::kHandler : FunctionSource::kFunction;
    return true;
}

// A function the engine never calls because its name differs from a
// handler's or a state function's only in letter case ("onenterframe",
// "Moving_onloop") is likely a slip: said, though it builds.
void WarnAboutLetterCase(AIModelSource& model, const FunctionSource& function)
{
    const std::string& name = function.name;
    std::string meant;
    const char* kind = "handler";
    // The engine's own table of events gives the proper spelling, so a handler written correctly
    // comes back equal to its name and causes no warning below.
    if (const char* event = Orrery::EngineCore::AIModel::FindEngineEventNameIgnoringCase(name.c_str()))
        meant = event;
    for (const char* event : kStateEvents)
    {
        const size_t length = std::strlen(event);
        // An engine event found above takes precedence. For "Moving_onloop" the last six
        // characters match "onLoop" when case is ignored and an underscore stands before them, so
        // meant becomes "Moving_onLoop". The state's own letter case is not looked at.
        if (meant.empty() && name.size() > length + 1 && name[name.size() - length - 1] == '_' &&
            strcasecmp(name.c_str() + name.size() - length, event) == 0)
        {
            meant = name.substr(0, name.size() - length) + event;
            kind = "state function";
        }
    }
    // A state function spelt correctly also matches the loop above, but then meant equals the name
    // and nothing is said.
    if (!meant.empty() && meant != name)
        model.warnings.push_back(Where(model.fileName, function.line) + "warning: '" + name + "' differs from the " +
                                 kind + " name '" + meant + "' only in letter case: the engine never calls it");
}

// The lines of a text as an editor may write it: a UTF-8 byte-order mark
// before the first is dropped, and so is the carriage return of CRLF ends.
std::vector<std::string> Lines(const std::string& text)
{
    // Three bytes; a text shorter than that compares unequal and is read whole.
    const char* const mark = "\xEF\xBB\xBF";
    std::istringstream in(text.compare(0, 3, mark) == 0 ? text.substr(3) : text);
    std::vector<std::string> lines;
    // A last line without a newline still counts, and a newline at the very end adds no empty
    // line. Item i is therefore line i + 1 of the file, which the callers rely on in their
    // messages.
    for (std::string line; std::getline(in, line);)
    {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

// A Lua token: a name (keywords included) or an operator as written; a
// string or a number is an empty other.
struct LuaToken
{
    // True for keywords as well, so a test for a name also accepts "end" or "then".
    bool name = false;
    // Empty for strings and numbers, which keeps them from matching a name or an operator.
    std::string text;
    // The line on which the token starts, also for a string that spans several.
    int line = 0;
};

// The level of the long bracket "[==[" that opens at 'at', or -1.
int LongBracketLevel(const std::string& text, size_t at)
{
    // "[[" gives 0 and "[==[" gives 2, while "[=x" and a plain index give -1. At may equal the
    // size of the text, as after a "--" at the very end, but not exceed it: compare would throw.
    size_t end = at + 1;
    while (end < text.size() && text[end] == '=')
        ++end;
    return text.compare(at, 1, "[") == 0 && end < text.size() && text[end] == '[' ? static_cast<int>(end - at - 1) : -1;
}

// Lua 5.1 source as tokens, without comments; only as much of the grammar as
// finding "package.name" outside strings and comments needs.
std::vector<LuaToken> LuaTokens(const std::string& text)
{
    std::vector<LuaToken> tokens;
    int line = 1;
    size_t i = 0;
    // Moves to end, which may be npos or past the text, and counts the newlines on the way. What
    // can cross a newline has to move through here, or later warnings name the wrong line; names,
    // numbers and operators set i directly as they hold none.
    auto skipTo = [&](size_t end) {
        end = std::min(end, text.size());
        line += static_cast<int>(std::count(text.begin() + i, text.begin() + end, '\n'));
        i = end;
    };
    // Expects i at the opening bracket, which is level + 2 characters long. The closing one must
    // have the same level, so "]]" does not end a "[==[" text. Without a closing bracket the rest
    // of the source is taken.
    auto skipLong = [&](int level) {
        const std::string close = "]" + std::string(level, '=') + "]";
        const size_t end = text.find(close, i + level + 2);
        skipTo(end == std::string::npos ? end : end + close.size());
    };
    while (i < text.size())
    {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        LuaToken token;
        // Taken before the token is skipped, since skipping moves line on.
        token.line = line;
        if (std::isspace(c))
        {
            skipTo(i + 1);
            continue;
        }
        if (text.compare(i, 2, "--") == 0)
        {
            i += 2;
            // Directly after "--" a long bracket makes a block comment; anything else makes a
            // comment up to the end of the line. Neither leaves a token.
            const int level = LongBracketLevel(text, i);
            if (level >= 0)
                skipLong(level);
            else
                skipTo(text.find('\n', i));
            continue;
        }
        if (c == '[' && LongBracketLevel(text, i) >= 0)
            skipLong(LongBracketLevel(text, i));
        else if (c == '"' || c == '\'')
        {
            // A backslash takes the next character with it, so an escaped quote does not end the
            // string, nor does an escaped newline. An unescaped newline ends it, so one missing
            // quote does not swallow the rest of the file.
            size_t end = i + 1;
            while (end < text.size() && text[end] != static_cast<char>(c) && text[end] != '\n')
                end += text[end] == '\\' ? 2 : 1;
            skipTo(end + 1);
        }
        else if (std::isalpha(c) || c == '_')
        {
            token.name = true;
            const size_t end = std::find_if(text.begin() + i, text.end(), [](char n) {
                                   return !std::isalnum(static_cast<unsigned char>(n)) && n != '_';
                               }) - text.begin();
            token.text = text.substr(i, end - i);
            i = end;
        }
        else if (std::isdigit(c) || (c == '.' && i + 1 < text.size() && std::isdigit(static_cast<unsigned char>(text[i + 1]))))
        {
            // Takes forms such as 0x1F, 3.14 and 1e-5 whole; a sign belongs to the number just
            // after an 'e' or 'E'. The text is not kept.
            size_t end = i + 1;
            while (end < text.size() && (std::isalnum(static_cast<unsigned char>(text[end])) || text[end] == '.' ||
                                         ((text[end] == '+' || text[end] == '-') && std::strchr("eE", text[end - 1]))))
                ++end;
            i = end;
        }
        else
        {
            // "...", "..", "==" and the like stay one token: ".." is no field access.
            size_t length = 1;
            // Repeats of '.' or '=' are joined, up to three. With "==" as one token a comparison
            // does not look like an assignment. "<=" and "~=" do come out as two tokens, but their
            // '=' then follows '<' or '~' and not a name.
            while (length < 3 && i + length < text.size() && text[i + length] == text[i] && std::strchr(".=", text[i]))
                ++length;
            token.text = text.substr(i, length);
            i += length;
        }
        tokens.push_back(token);
    }
    return tokens;
}

// When the tokens from 'first' on are the targets of an assignment ("a,
// t.b, c[1] = ..."), each bare name among them goes to names.
void AddAssignedNames(const std::vector<LuaToken>& tokens, size_t first, std::set<std::string>& names)
{
    // Held back until the '=' is found, since "a, b" may just as well be the arguments of a call.
    // For "a, t.b, c[1] = ..." this ends up holding "a" alone.
    std::vector<std::string> targets;
    size_t j = first;
    while (j < tokens.size() && tokens[j].name)
    {
        bool bare = true;
        // Past the target's fields and indexes, to its last token.
        for (; j + 1 < tokens.size(); bare = false)
        {
            // A step to a field or an index leaves bare false, through the loop's increment; break
            // skips that increment, so a name with nothing after it stays bare.
            if (tokens[j + 1].text == "." && j + 2 < tokens.size() && tokens[j + 2].name)
                j += 2;
            else if (tokens[j + 1].text == "[")
            {
                // The first increment lands on the opening bracket and makes the depth 1, so
                // nested indexes such as t[u[1]] are passed as a whole. Without a closing bracket
                // j runs to the end and the checks below return.
                for (int depth = 0; ++j < tokens.size();)
                {
                    depth += tokens[j].text == "[" ? 1 : tokens[j].text == "]" ? -1 : 0;
                    if (depth == 0)
                        break;
                }
            }
            else
                break;
        }
        if (bare)
            targets.push_back(tokens[j].text);
        if (j + 1 < tokens.size() && tokens[j + 1].text == "=")
        {
            names.insert(targets.begin(), targets.end());
            return;
        }
        // Anything but a comma here means that this is no list of targets, such as a call or a
        // keyword before a name, and nothing is added.
        if (j + 2 >= tokens.size() || tokens[j + 1].text != ",")
            return;
        j += 2;
    }
}

// A script's state holds only the engine's functions its chunks name, so a
// misspelt "hud.setLabelTxt" leaves a nil there, found only when it runs.
// Said at its line when the package is the engine's and has no such
// function or constant, unless the file has a local, a parameter or an
// assignment of the package's name: then the name may be the script's own.
// A table constructor's key ("{ math = 1 }") assigns no name.
void WarnAboutUnknownEngineNames(AIModelSource& model, const std::string& text)
{
    // Works in two passes: the first gathers the names the script makes its own, the second looks
    // at each "package.name". Two are needed because an assignment further down in the file also
    // silences the warning. Scope is not followed: a local in one function counts for the whole
    // file.
    const std::vector<LuaToken> tokens = LuaTokens(text);
    // A field of something ("this.hud", "o:sound"), not a global.
    auto isField = [&](size_t i) { return i > 0 && (tokens[i - 1].text == "." || tokens[i - 1].text == ":"); };
    // The brackets and blocks open at each token (by their opening word),
    // so that a name before '=' directly in braces is known for a key.
    static const std::set<std::string> kOpeners = {"{", "(", "[", "function", "do", "if", "repeat"};
    // A while or for loop is opened by its "do" and an if by "if", so one "end" closes one entry.
    // "then", "else" and "elseif" open nothing.
    static const std::set<std::string> kClosers = {"}", ")", "]", "end", "until"};
    std::vector<std::string> open;
    std::set<std::string> own;
    for (size_t i = 0; i < tokens.size(); ++i)
    {
        const std::string& word = tokens[i].text;
        // Looked up before this token changes the stack. Inside a function written in a table the
        // innermost opener is "function", so assignments there count again.
        const bool inBraces = !open.empty() && open.back() == "{";
        if (kOpeners.count(word))
            open.push_back(word);
        else if (kClosers.count(word) && !open.empty())
            open.pop_back();
        if (word == "local" || word == "for")
        {
            // "local function f", or a list of names "a, b, c".
            size_t j = i + 1 + (i + 1 < tokens.size() && tokens[i + 1].text == "function");
            // Steps over name and comma together and stops at the first name without a comma after
            // it, which leaves out the "in" or "=" that follows.
            for (; j < tokens.size() && tokens[j].name; j += 2)
            {
                own.insert(tokens[j].text);
                if (j + 1 >= tokens.size() || tokens[j + 1].text != ",")
                    break;
            }
        }
        else if (word == "function")
        {
            // From the keyword, past a function's name if it has one, to its opening bracket; what
            // stands up to the closing one are the parameters. The commas go into own too, without
            // effect, since just names are looked up in it.
            size_t j = i + 1;
            while (j < tokens.size() && tokens[j].text != "(")
                ++j;
            for (++j; j < tokens.size() && tokens[j].text != ")"; ++j)
                own.insert(tokens[j].text);
        }
        else if (tokens[i].name && !isField(i) && !inBraces)
            AddAssignedNames(tokens, i, own);
    }
    const Orrery::EngineCore::AIScriptAPI api;
    for (size_t i = 0; i + 2 < tokens.size(); ++i)
    {
        // Wants a global name, a dot and a name. Of "a.b.c" only "a.b" is examined, as b is itself
        // a field. A pair after "function" defines something rather than using it.
        if (!tokens[i].name || tokens[i + 1].text != "." || !tokens[i + 2].name || own.count(tokens[i].text) ||
            isField(i) || (i > 0 && tokens[i - 1].text == "function"))
            continue;
        const Orrery::EngineCore::ScriptAPIPackage* package = nullptr;
        for (uint32_t p = 0; !package && p < api.GetPackageCount(); ++p)
        {
            if (tokens[i].text == api.GetPackageAt(p)->GetName())
                package = api.GetPackageAt(p);
        }
        // A table that is no engine package may be the script's own, made in another file, so
        // nothing is said about it.
        if (!package)
            continue;
        const std::string& name = tokens[i + 2].text;
        bool known = false;
        for (uint32_t f = 0; !known && f < package->GetFunctionCount(); ++f)
        {
            const char* function = package->GetFunctionAt(f)->name;
            // The name is tested for null before it is compared, because comparing a std::string
            // with a null pointer is undefined. The constants below are treated alike.
            known = function && name == function;
        }
        for (uint32_t c = 0; !known && c < package->GetConstantCount(); ++c)
        {
            const char* constant = package->GetConstantAt(c)->name;
            known = constant && name == constant;
        }
        if (!known)
            model.warnings.push_back(Where(model.fileName, tokens[i].line) + "warning: '" + tokens[i].text + "." +
                                     name + "' is no function or constant of the engine's '" + tokens[i].text +
                                     "' package");
    }
}

// Reads a file whole. It is opened as binary, so the bytes come unchanged and Lines deals with the
// carriage returns. ok tells whether the file could be opened; an empty file gives empty text with
// ok true.
std::string ReadFile(const std::filesystem::path& path, bool& ok)
{
    std::ifstream in(path, std::ios::binary);
    ok = static_cast<bool>(in);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// place(item) says where an item was read, as "file:line: ".
template <typename List, typename Place>
bool Unique(const List& list, const std::string& what, Place place, std::string& error)
{
    // The fault is placed at the second of two equal names. Names are compared within one list, so
    // a model and an AI model may share one, as the benchmark's "Mover" does.
    std::set<std::string> seen;
    for (const auto& item : list)
    {
        if (!seen.insert(item.name).second)
            return error = place(item) + what + " '" + item.name + "' is defined twice", false;
    }
    return true;
}

// Searches any list whose items have a name. An empty name is not found among items read from a
// description, since Name refuses it there; callers that allow an empty reference test for it
// first.
template <typename List>
bool Defined(const List& list, const std::string& name)
{
    return std::any_of(list.begin(), list.end(), [&](const auto& item) { return item.name == name; });
}

} // namespace

// Writes a number for a message with the stream's default format, up to six significant digits and
// no padding: 1024 and 31.875, where std::to_string would give 1024.000000.
std::string Decimal(float value)
{
    std::ostringstream text;
    text << value;
    return text.str();
}

// Reads the whole description into game, adding to what it already holds. After a false return the
// game is partly filled. Names used between lines are not looked up here but in CheckReferences.
bool ReadGameDescription(const std::string& text, const std::string& fileName, GameSource& game,
                         std::string& error)
{
    game.fileName = fileName;
    int number = 0;
    for (const std::string& line : Lines(text))
    {
        // Blank and comment lines count too, so the number matches what an editor shows.
        ++number;
        std::vector<std::string> words = Words(line);
        if (!words.empty() && !ReadLine(words, fileName, number, game, error))
            return false;
    }
    // Asked at the end, because the 'game' line may stand anywhere in the description.
    if (game.name.empty())
        return error = fileName + ": no 'game' line", false;
    for (const SceneSource& scene : game.scenes)
    {
        // A camera line sets active, and a light or object line does not, so one active object is
        // enough. This is a warning and not a fault, as a script may set a camera later.
        if (std::none_of(scene.objects.begin(), scene.objects.end(), [](const ObjectSource& o) { return o.active; }))
            game.warnings.push_back(Where(fileName, scene.line) + "warning: scene '" + scene.name +
                                    "' has no active camera: only its background is drawn until a script sets one "
                                    "(mark a camera line 'active')");
    }
    return true;
}

// Splits one script into its declarations and functions. A function's source runs from its
// "function Name." line to the line before the next one, so remarks between two functions go with
// the first. No Lua is parsed for this: what counts is how a line begins at its first column.
bool ReadAIModelSource(const std::string& name, const std::string& text, const std::string& fileName,
                       AIModelSource& model, std::string& error)
{
    model.name = name;
    model.fileName = fileName;
    if (!IsIdentifier(name))
        return error = fileName + ": the model name '" + name + "' is not a plain identifier", false;
    // For the model "Mover" this is "function Mover.", which a function at the first column must
    // begin with.
    const std::string head = "function " + name + ".";
    const std::vector<std::string> lines = Lines(text);
    int number = 0;
    for (const std::string& line : lines)
    {
        ++number;
        if (line.compare(0, 3, "--@") == 0)
        {
            if (!ReadDeclaration(line.substr(3), Where(fileName, number), model, error))
                return false;
            // The declaration is left out of the function's source it may stand in, but its line
            // has been counted.
            continue;
        }
        // An indented "function " does not match and stays part of the body around it.
        if (line.compare(0, 9, "function ") == 0)
        {
            if (line.compare(0, head.size(), head) != 0)
                return error = Where(fileName, number) + "a top-level function must be '" + head + "<name>'", false;
            FunctionSource function;
            // The name ends at the bracket or blank after it: "function Mover.Idle_onLoop()" gives
            // "Idle_onLoop". With neither, the rest of the line is taken.
            size_t end = line.find_first_of("( \t", head.size());
            function.name = line.substr(head.size(), end == std::string::npos ? end : end - head.size());
            function.line = number;
            if (!IsIdentifier(function.name))
                return error = Where(fileName, number) + "function name '" + function.name + "' is not a plain identifier", false;
            if (Defined(model.functions, function.name))
                return error = Where(fileName, number) + "function '" + function.name + "' is defined twice", false;
            model.functions.push_back(function);
        }
        // The line that opens a function is added as well, since its entry was made just above.
        // Before the first function there is nowhere to keep a line, so just blank ones and those
        // that begin with "--" pass; the inner lines of a block comment do not.
        if (!model.functions.empty())
            model.functions.back().source += line + "\n";
        else if (line.find_first_not_of(" \t") != std::string::npos &&
                 line.compare(line.find_first_not_of(" \t"), 2, "--") != 0)
            return error = Where(fileName, number) + "only comments and declarations may precede the first function", false;
    }
    // A model without states needs no initial one.
    if (model.states.size() > 0 && model.initialState.empty())
        return error = fileName + ": no state is marked initial", false;
    // Done after the loop because a "--@state" line may stand below the functions that belong to
    // the state.
    for (FunctionSource& function : model.functions)
    {
        if (!ClassifyFunction(model, function, error))
            return false;
        WarnAboutLetterCase(model, function);
    }
    // Rebuilt from the cleaned lines, one newline each, so that the tokens' line numbers agree
    // with the file's. It holds the whole script, as a local above one function can matter to
    // another.
    std::string lua;
    for (const std::string& line : lines)
        lua += line + "\n";
    WarnAboutUnknownEngineNames(model, lua);
    return true;
}

// Checks names between the parts of a finished game and stops at the first fault. A game read from
// a folder and one made in code both pass through here; the second has no file name, so its
// messages start without a place.
bool CheckReferences(const GameSource& game, std::string& error)
{
    // Where a line of the description was read; nothing for a game made in code.
    auto at = [&](int line) { return game.fileName.empty() ? std::string() : Where(game.fileName, line); };
    auto place = [&](const auto& item) { return at(item.line); };
    auto file = [](const AIModelSource& model) { return model.fileName.empty() ? "" : model.fileName + ": "; };
    // Names must be unique before the lookups below mean anything, as they ask just whether some
    // item has the name. AI models come from a file each, so their place is the file and not a
    // line of the description.
    if (!Unique(game.meshes, "mesh", place, error) || !Unique(game.materials, "material", place, error) ||
        !Unique(game.textures, "texture", place, error) || !Unique(game.movies, "movie", place, error) ||
        !Unique(game.fonts, "font", place, error) || !Unique(game.pixelMaps, "pixel map", place, error) ||
        !Unique(game.renderMaps, "render map", place, error) ||
        !Unique(game.models, "model", place, error) || !Unique(game.particles, "particle system", place, error) ||
        !Unique(game.trails, "trail", place, error) || !Unique(game.sounds, "sound", place, error) ||
        !Unique(game.soundBanks, "sound bank", place, error) || !Unique(game.musics, "music", place, error) ||
        !Unique(game.xmls, "XML document", place, error) ||
        !Unique(game.scenes, "scene", place, error) ||
        !Unique(game.aiModels, "AI model", file, error))
        return false;
    // Shared by the game's own AI models and those of its object models; user names the one at
    // fault in the message.
    auto aiModel = [&](const std::string& name, const std::string& user, int line) {
        if (Defined(game.aiModels, name))
            return true;
        error = at(line) + user + " uses the AI model '" + name + "', which has no Lua file";
        return false;
    };
    for (const std::string& name : game.userAIModels)
    {
        if (!aiModel(name, "the game", game.line))
            return false;
    }
    for (const SoundBankSource& bank : game.soundBanks)
    {
        for (const std::string& name : bank.sounds)
        {
            // An empty name, as between two commas, is let through here as in a scene's musics.
            if (!name.empty() && !Defined(game.sounds, name))
                return error = at(bank.line) + "sound bank '" + bank.name + "' uses the undefined sound '" + name + "'",
                       false;
        }
    }
    for (const MaterialSource& material : game.materials)
    {
        const std::string where = at(material.line) + "material '" + material.name + "' ";
        if (!material.texture.empty() && !Defined(game.textures, material.texture))
            return error = where + "uses the undefined texture '" + material.texture + "'", false;
        // A material shows one picture at most, so the two fields exclude each other.
        if (!material.texture.empty() && !material.renderMap.empty())
            return error = where + "shows both a texture and a render map", false;
    }
    std::set<std::string> modelsAbove;
    for (const ModelSource& model : game.models)
    {
        const std::string where = at(model.line) + "model '" + model.name + "' ";
        if (!model.soundBank.empty() && !Defined(game.soundBanks, model.soundBank))
            return error = where + "uses the undefined sound bank '" + model.soundBank + "'", false;
        if (!model.mesh.empty() && !Defined(game.meshes, model.mesh))
            return error = where + "uses the undefined mesh '" + model.mesh + "'", false;
        // The material is refused even when the model has particles or a trail, because there is
        // no mesh to carry it.
        if (model.mesh.empty() && !model.material.empty())
            return error = where + "has a material but no mesh", false;
        for (const std::string& name : model.particles)
        {
            if (!Defined(game.particles, name))
                return error = where + "uses the undefined particle system '" + name + "'", false;
        }
        if (!model.trail.empty() && !Defined(game.trails, model.trail))
            return error = where + "uses the undefined trail '" + model.trail + "'", false;
        if (!model.material.empty() && !Defined(game.materials, model.material))
            return error = where + "uses the undefined material '" + model.material + "'", false;
        for (const std::string& name : model.aiModels)
        {
            if (!aiModel(name, "model '" + model.name + "'", model.line))
                return false;
        }
        // An earlier model: children come first, so no group holds itself.
        for (const ChildSource& child : model.children)
        {
            if (!modelsAbove.count(child.model))
                return error = where + "holds '" + child.model + "', which is not a model above it", false;
        }
        // Entered after the model's own children were checked, so a model that names itself as a
        // child is refused too.
        modelsAbove.insert(model.name);
    }
    for (const SceneSource& scene : game.scenes)
    {
        // Object names have to be unique within their scene; two scenes may use the same one.
        if (!Unique(scene.objects, "object of scene '" + scene.name + "'", place, error))
            return false;
        for (const std::string& name : scene.musics)
        {
            if (!name.empty() && !Defined(game.musics, name))
                return error = at(scene.line) + "scene '" + scene.name + "' uses the undefined music '" + name + "'",
                       false;
        }
        std::set<std::string> placed;
        for (const ObjectSource& object : scene.objects)
        {
            // Just shapes have a model, so cameras and lights skip this test.
            if (object.kind == ObjectSource::kShape && !Defined(game.models, object.model))
                return error = at(object.line) + "object '" + object.name + "' uses the undefined model '" +
                               object.model + "'", false;
            // An earlier object: parents come first, so no chain loops.
            if (!object.parent.empty() && !placed.count(object.parent))
                return error = at(object.line) + "object '" + object.name + "' hangs from '" + object.parent +
                               "', which is not an object above it in its scene", false;
            // Added after the parent was checked, so an object cannot hang from itself.
            placed.insert(object.name);
        }
        // Comes after the objects of the scene are gathered, so an 'unseen' line may name an
        // object described below it.
        for (const UnseenSource& unseen : scene.unseen)
        {
            if (!scene.sectorized)
                return error = at(unseen.line) + "'unseen' in scene '" + scene.name + "', which has no 'sectors' line",
                       false;
            for (const std::string& name : {unseen.from, unseen.hidden})
            {
                if (!placed.count(name))
                    return error = at(unseen.line) + "no object '" + name + "' in scene '" + scene.name + "'", false;
            }
        }
    }
    return true;
}

// Reads Game.txt and the scripts in AIModels, then checks the game as a whole. Warnings met before
// a failure stay in game, so a caller can show them along with the error.
bool ReadSourceFolder(const std::string& folder, GameSource& game, std::string& error)
{
    namespace fs = std::filesystem;
    const fs::path root(folder);
    bool ok = false;
    const std::string description = ReadFile(root / "Game.txt", ok);
    if (!ok)
        return error = (root / "Game.txt").string() + ": cannot be read", false;
    if (!ReadGameDescription(description, (root / "Game.txt").string(), game, error))
        return false;
    // The path operator leaves an absolute path as it is and puts the source folder before a
    // relative one.
    for (MovieSource& movie : game.movies)
        movie.file = (root / movie.file).string();
    // The author's files, from the source folder as movies are.
    for (TextureSource& texture : game.textures)
        texture.file = texture.file.empty() ? texture.file : (root / texture.file).string();
    // An empty file name means a tone and has to stay empty: joined to the folder it would name
    // the folder and no longer look like "no file". Textures and height maps keep theirs empty in
    // the same way.
    for (SoundSource& sound : game.sounds)
        sound.file = sound.file.empty() ? sound.file : (root / sound.file).string();
    for (MusicSource& music : game.musics)
        music.file = (root / music.file).string();
    for (XMLSource& xml : game.xmls)
        xml.file = (root / xml.file).string();
    for (SceneSource& scene : game.scenes)
    {
        TerrainSource& terrain = scene.terrain;
        terrain.heightMap = terrain.heightMap.empty() ? terrain.heightMap : (root / terrain.heightMap).string();
    }
    std::error_code failure;
    std::vector<fs::path> files;
    // With an error code a missing folder does not throw but gives an empty loop, and the code is
    // examined after it. Subfolders are not entered.
    for (const fs::directory_entry& entry : fs::directory_iterator(root / "AIModels", failure))
    {
        if (entry.path().extension() == ".lua")
            files.push_back(entry.path());
    }
    if (failure)
        return error = (root / "AIModels").string() + ": " + failure.message(), false;
    // The order in which a folder lists its files is unspecified. Sorting gives the AI models and
    // the warnings the same order on each run.
    std::sort(files.begin(), files.end());
    for (const fs::path& file : files)
    {
        AIModelSource model;
        const std::string text = ReadFile(file, ok);
        if (!ok)
            return error = file.string() + ": cannot be read", false;
        // The file's name without its extension is the model's name: "Mover.lua" has to hold
        // functions that begin with "function Mover.".
        if (!ReadAIModelSource(file.stem().string(), text, file.string(), model, error))
            return false;
        game.warnings.insert(game.warnings.end(), model.warnings.begin(), model.warnings.end());
        game.aiModels.push_back(model);
    }
    // Has to wait until here, since the description refers to AI models that are known once their
    // files are read.
    return CheckReferences(game, error);
}

// Builds a GameSource without a description: two scripts, one cube model and count objects that
// use it. It is checked like a game that was read, so a mistake in the names here would be
// reported too.
bool MakeBenchmarkGame(const std::string& folder, uint32_t count, GameSource& game, std::string& error)
{
    namespace fs = std::filesystem;
    // Drops whatever the caller's game held, its file name included.
    game = GameSource();
    game.name = "Benchmark";
    game.id = 0x0BE4C000u;
    game.userAIModels = {"BenchmarkUser"};
    for (const char* name : {"BenchmarkUser", "Mover"})
    {
        const fs::path file = fs::path(folder) / "Benchmark" / (std::string(name) + ".lua");
        bool ok = false;
        const std::string text = ReadFile(file, ok);
        if (!ok)
            return error = file.string() + ": cannot be read", false;
        // The entry is made first and filled in place, so after a failure the list holds an
        // unfinished model.
        game.aiModels.emplace_back();
        if (!ReadAIModelSource(name, text, file.string(), game.aiModels.back(), error))
            return false;
        game.warnings.insert(game.warnings.end(), game.aiModels.back().warnings.begin(),
                             game.aiModels.back().warnings.end());
    }
    game.meshes.push_back({"Cube", {0.5f, 0.5f, 0.5f}});
    ModelSource mover;
    mover.name = "Mover";
    mover.mesh = "Cube";
    mover.aiModels = {"Mover"};
    game.models.push_back(mover);
    SceneSource scene;
    scene.name = "Benchmark";
    // A square grid, one unit apart, centred on the origin; each mover wanders
    // up to 10 units from its place on +x, +y and +z.
    const uint32_t side = static_cast<uint32_t>(std::ceil(std::sqrt(static_cast<double>(count))));
    // The camera stands back and up from the grid's near side and looks at
    // its middle, far enough for the whole wander to stay in view.
    const float reach = side * 0.5f + 10.0f;
    ObjectSource camera;
    camera.kind = ObjectSource::kCamera;
    camera.name = "Eye";
    // For a count of 10 the side is 4, the root 3.16 rounded up, and reach is 4 * 0.5 + 10 = 12,
    // which puts the camera at 0, 18, 36.
    camera.at = {0.0f, reach * 1.5f, reach * 3.0f};
    // A direction and not a point: the way from the camera to 0, 5, 5, where 5 is the middle of
    // the 10 units of wander. With the camera at 0, 18, 36 it is 0, -13, -31.
    camera.aim = {-camera.at.x, 5.0f - camera.at.y, 5.0f - camera.at.z};
    camera.aimed = true;
    camera.active = true;
    scene.objects.push_back(camera);
    for (uint32_t i = 0; i < count; ++i)
    {
        // Hides the model of the same name above; this one is an object placed in the scene.
        ObjectSource mover;
        // The index makes the names unique, as CheckReferences demands of a scene's objects.
        mover.name = "Mover" + std::to_string(i);
        mover.model = "Mover";
        // The remainder gives the column and the whole division the row. With a side of 4, object
        // 9 is in column 1 and row 2, at x = 1 - 2 = -1 and z = 2 - 2 = 0. A count of 0 makes the
        // side 0, but then the loop does not run and nothing is divided by it.
        mover.at = {static_cast<float>(i % side) - side * 0.5f, 0.0f, static_cast<float>(i / side) - side * 0.5f};
        mover.tagged = false;
        scene.objects.push_back(mover);
    }
    // Moved rather than copied, as the scene may hold a great many objects.
    game.scenes.push_back(std::move(scene));
    return CheckReferences(game, error);
}

} // namespace DemoBuilder
