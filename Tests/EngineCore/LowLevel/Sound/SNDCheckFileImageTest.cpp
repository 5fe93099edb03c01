#include "SoundFileBytes.h"

#include "EngineCore/LowLevel/Sound/SNDCheckFileImage.h"

#include <gtest/gtest.h>

#include <vector>

using namespace Orrery::EngineCore;
using namespace SoundFileBytes;

namespace {

// Checked from an exact copy on the heap, so that a read past the image
// shows under ASan.
bool Check(const std::string& image)
{
    std::vector<uint8_t> bytes(image.begin(), image.end());
    return SNDCheckFileImage(bytes.empty() ? nullptr : bytes.data(), static_cast<uint32_t>(bytes.size()));
}

} // namespace

TEST(SNDCheckFileImageTest, PassesWaveAndAUImagesTheLoaderCanTake)
{
    for (const Named& image : LoadableImages())
        EXPECT_TRUE(Check(image.bytes)) << image.what;
    EXPECT_TRUE(Check(MonoWave(std::string()))) << "an empty data chunk";
    // Other kinds are the loader's to refuse.
    EXPECT_TRUE(Check("RIF"));
    EXPECT_TRUE(Check(std::string("\xFF\xFB\x90\x00", 4) + std::string(400, '\x20')));
}

TEST(SNDCheckFileImageTest, RefusesImagesThatLieAboutLengthsOrHoldWhatOpenALCannotTake)
{
    // The loader read past such images and allocated what a header claimed.
    for (const Named& image : HostileImages())
        EXPECT_FALSE(Check(image.bytes)) << image.what;
    EXPECT_FALSE(SNDCheckFileImage(nullptr, 4));
    EXPECT_FALSE(SNDCheckFileImage("RIFF", 0x80000000u)) << "the loader takes a signed 32-bit size";
}

TEST(SNDCheckFileImageTest, EveryCutOfAWaveOrAUImageIsRefusedWithinIt)
{
    // Whatever header or length the cut falls in, it now points past the end.
    const std::string images[] = {Wave(Chunk("LIST", "abc") + Chunk("fmt ", Format(1, 2, 8000, 16)) +
                                       Chunk("data", std::string(64, '\x01'))),
                                  AU(32, 64, 3, 8000, 1, std::string(64, '\x01'))};
    for (const std::string& image : images)
    {
        for (size_t cut = 4; cut < image.size(); ++cut)
            EXPECT_FALSE(Check(image.substr(0, cut))) << cut;
        EXPECT_TRUE(Check(image));
    }
}
