// Sounds as a player hears them: a small game whose object carries a sound
// bank, played by lumo headless on OpenAL Soft's wave driver, so that what
// the object's sound controller played is in a file; the script prints what
// the sound package reports.
#include "EndToEndGame.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

using namespace EndToEnd;

class SoundTest : public ListeningGame
{
};

// The script plays sound 0 of its object's bank on the second frame and asks
// about the channels at once; on the third it waits (bounded) until the
// sound has played 0.6 s and asks again. The sound lasts a minute, so no
// stall of the machine can end it before it is asked about. The object then
// moves left, where the screenshot shows it, only when everything was as
// expected.
TEST_F(SoundTest, AnObjectsBankSoundPlaysThroughItsControllerAndIsHeard)
{
    AddModel("Ringer",
             "--@ variable frames number 0\n"
             "--@ variable asPlayed boolean false\n"
             "--@ state Ringing initial\n"
             "function Ringer.Ringing_onLoop ( )\n"
             "    this.frames ( this.frames ( ) + 1 )\n"
             "    local hObject = this.getObject ( )\n"
             "    if this.frames ( ) == 2 then\n"
             "        sound.play ( hObject, 0, 1, false, 1 )\n"
             "        sound.play ( hObject, 1, 1, false, 1 )\n"
             "        local playing = sound.isPlaying ( hObject, 0 )\n"
             "        local name = sound.getName ( hObject, 0 )\n"
             "        local hole = sound.isPlaying ( hObject, 1 )\n"
             "        print ( \"played: sound 0: \" .. tostring ( playing ) .. \" \" .. name .. \"; sound 1: \" .. "
             "tostring ( hole ) )\n"
             "        this.asPlayed ( playing and name == \"Beep\" and not hole )\n"
             "    elseif this.frames ( ) == 3 then\n"
             "        local n = 0\n"
             "        while sound.getPlaybackProgress ( hObject, 0 ) < 0.01 and n < 200000000 do n = n + 1 end\n"
             "        if n == 200000000 then print ( \"gave up waiting for sound 0 to pass 0.6 s\" ) end\n"
             "        local playing = sound.isPlaying ( hObject, 0 )\n"
             "        print ( \"0.6 s on: sound 0: \" .. tostring ( playing ) .. \" \" .. "
             "tostring ( sound.getPlaybackProgress ( hObject, 0 ) >= 0.01 ) )\n"
             "        if this.asPlayed ( ) and playing then\n"
             "            object.setTranslation ( hObject, -2, 0, 0, object.kGlobalSpace )\n"
             "        end\n"
             "    end\n"
             "end\n");
    ASSERT_NO_FATAL_FAILURE(Play(std::string(kGameHead) + "sound name=Beep tone=441 seconds=60\n"
                                 "soundbank name=Bells sounds=Beep,\n"
                                 "model name=Bell mesh=Cube material=Red ai=Ringer soundbank=Bells\n" + kSceneHead +
                                 "object name=Bell model=Bell at=0,0,0\n", 6));
    EXPECT_NE(m_output.find("played: sound 0: true Beep; sound 1: false"), std::string::npos) << m_output;
    EXPECT_NE(m_output.find("0.6 s on: sound 0: true true"), std::string::npos) << m_output;
    EXPECT_TRUE(Near(ColorAt({-2.0f, 0.0f, 0.0f}), kRed)) << Hex(ColorAt({-2.0f, 0.0f, 0.0f}));

    // Heard: the 441 Hz tone at the listener (half amplitude, at the
    // device's master volume).
    ExpectHeardTone(441.0, 1000.0);
}

// A looping sound of an object that leaves the activation distance stops,
// stays pending with its progress, and restarts there when the object comes
// back: a second object's script moves it away and back and prints what the
// sound package reports at each step. The sound starts half way through a
// minute-long loop, so neither a wrap nor a restart from the beginning can
// reach the stored progress unless the machine stalls for half a minute.
// Once back, the sound is at least where it was, and it moves on from there
// (a pending sound's progress stands still). Waits are bounded.
TEST_F(SoundTest, ALoopingSoundStopsWithItsObjectsDeactivationAndRestartsWhereItWas)
{
    AddModel("Mover",
             "--@ variable frames number 0\n"
             "--@ variable stored number 0\n"
             "--@ state Moving initial\n"
             "function Mover.Moving_onLoop ( )\n"
             "    this.frames ( this.frames ( ) + 1 )\n"
             "    local hBell = scene.getTaggedObject ( object.getScene ( this.getObject ( ) ), \"Bell\" )\n"
             "    local f = this.frames ( )\n"
             "    if f == 2 then\n"
             "        object.enableDistanceActivation ( hBell, true )\n"
             "        sound.play ( hBell, 0, 1, true, 1 )\n"
             "        sound.setPlaybackProgress ( hBell, 0, 0.5 )\n"
             "    elseif f == 3 then\n"
             "        local n = 0\n"
             "        while sound.getPlaybackProgress ( hBell, 0 ) < 0.505 and n < 200000000 do n = n + 1 end\n"
             "        if n == 200000000 then print ( \"gave up waiting for the sound to pass 0.505\" ) end\n"
             "        object.setTranslation ( hBell, 0, 0, -1000, object.kGlobalSpace )\n"
             "    elseif f == 5 then\n"
             "        this.stored ( sound.getPlaybackProgress ( hBell, 0 ) )\n"
             "        print ( \"away: \" .. tostring ( sound.isPlaying ( hBell, 0 ) ) .. \" \" .. "
             "tostring ( this.stored ( ) >= 0.505 ) )\n"
             "        object.setTranslation ( hBell, -2, 0, 0, object.kGlobalSpace )\n"
             "    elseif f == 7 then\n"
             "        local first = sound.getPlaybackProgress ( hBell, 0 )\n"
             "        local n = 0\n"
             "        while sound.getPlaybackProgress ( hBell, 0 ) < first + 0.005 and n < 200000000 do n = n + 1 end\n"
             "        if n == 200000000 then print ( \"gave up waiting for the sound to move on\" ) end\n"
             "        print ( \"back: \" .. tostring ( sound.isPlaying ( hBell, 0 ) ) .. \" where it was: \" .. "
             "tostring ( first >= this.stored ( ) - 0.001 ) .. \" moved on: \" .. "
             "tostring ( sound.getPlaybackProgress ( hBell, 0 ) >= first + 0.005 ) )\n"
             "    end\n"
             "end\n");
    ASSERT_NO_FATAL_FAILURE(Play(std::string(kGameHead) + "sound name=Hum tone=441 seconds=60\n"
                                 "soundbank name=Hums sounds=Hum\n"
                                 "model name=Bell mesh=Cube material=Red soundbank=Hums\n"
                                 "model name=Mover mesh=Cube material=Blue ai=Mover\n" + kSceneHead +
                                 "object name=Bell model=Bell at=-2,0,0\n"
                                 "object name=Mover model=Mover at=2,0,0\n", 9));
    EXPECT_NE(m_output.find("away: true true"), std::string::npos) << m_output;
    EXPECT_NE(m_output.find("back: true where it was: true moved on: true"), std::string::npos) << m_output;
    EXPECT_TRUE(Near(ColorAt({-2.0f, 0.0f, 0.0f}), kRed)) << "back in its place";
    // Heard: the tone before the object left and after it came back.
    const std::vector<int16_t> left = HeardLeft();
    size_t loud = 0;
    for (int16_t sample : left)
        loud += std::abs(sample) > 256;
    EXPECT_GT(loud, 44100u / 8) << "of " << left.size();
}

} // namespace
