// Sounds as a player hears them: a small game whose object carries a sound
// bank, played by lumo headless on OpenAL Soft's wave driver, so that what
// the object's sound controller played is in a file; the script prints what
// the sound package reports.
#include "EndToEndGame.h"
#include "ReadmeBlocks.h"

#include <cmath>
#include <cstdlib>
#include <sstream>

namespace {

using namespace EndToEnd;

class SoundTest : public ListeningGame
{
protected:
    // A mono sweep of that many seconds, 200 Hz rising to 3 kHz, so that
    // each moment of it sounds like no other: sweep.wav, and the music
    // Sweep.ogg of the game's sources.
    void WriteSweep(int seconds)
    {
        ASSERT_EQ(std::system(("sox -r 44100 -c 1 -n -b 16 -e signed '" + m_folder + "/sweep.wav' synth " +
                               std::to_string(seconds) + " sine 200-3000 vol 0.5 2>/dev/null && oggenc -Q -o '" +
                               m_folder + "/Source/Sweep.ogg' '" + m_folder + "/sweep.wav'")
                                  .c_str()),
                  0);
    }
};

// The longest run of the driver's dither after the first sound, short of the
// end of what was heard.
void LongestQuietStretch(const std::vector<int16_t>& left, size_t& start, size_t& length)
{
    const int kDither = 256;
    size_t run = 0;
    bool sounded = false;
    start = length = 0;
    for (size_t i = 0; i < left.size(); ++i)
    {
        const bool quiet = std::abs(left[i]) <= kDither;
        sounded = sounded || !quiet;
        run = quiet && sounded ? run + 1 : 0;
        if (run > length && i + 1 < left.size())
        {
            length = run;
            start = i + 1 - run;
        }
    }
}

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

// Where in the reference the window of heard samples stands, searched from
// `from` to `to`: the offset of the highest normalised correlation.
size_t FindInReference(const std::vector<int16_t>& reference, const std::vector<int16_t>& heard, size_t start,
                       size_t width, size_t from, size_t to)
{
    double bestScore = -2.0;
    size_t best = from;
    for (size_t offset = from; offset < to && offset + width <= reference.size(); ++offset)
    {
        double cross = 0.0, power = 0.0, own = 0.0;
        for (size_t i = 0; i < width; ++i)
        {
            const double a = reference[offset + i], b = heard[start + i];
            cross += a * b;
            power += a * a;
            own += b * b;
        }
        const double score = cross / std::sqrt(power * own + 1.0);
        if (score > bestScore)
        {
            bestScore = score;
            best = offset;
        }
    }
    return best;
}

// A paused music used to be played again by its stream's next refill: its
// position read 0, then went on climbing, and the sound had no gap, so a
// music paused for 2 s went on 2 s later in the song. The script plays an
// 8-second sweep (200 Hz rising to 3 kHz, so that each moment of it sounds
// like no other), pauses it a second in, reads its position every frame
// for 2 s of the game's clock, resumes it and lets it play a second more.
// Read: the position stands still within 30 ms while paused and goes on
// from there. Heard: a gap of most of the pause, and the sweep after it
// takes up where it stopped before it (found in the sweep itself).
TEST_F(SoundTest, AMusicPausedForTwoSecondsStandsStillAndGoesOnWhereItStopped)
{
    ASSERT_NO_FATAL_FAILURE(WriteSweep(8));
    AddModel("Player", CountingPlayer("--@ variable pausedAt number -1\n"
                                      "--@ variable resumedAt number -1\n"
                                      "--@ variable held number -1\n"
                                      "--@ variable lowest number 2\n"
                                      "--@ variable highest number -1\n",
                                      "    local hScene = application.getCurrentUserScene ( )\n"
                                      "    local t = application.getTotalFrameTime ( )\n"
                                      "    local p = music.getPlaybackProgress ( hScene )\n"
                                      "    if this.frames ( ) == 2 then\n"
                                      "        application.setMinFrameTime ( 1 / 120 )\n"
                                      "        application.setMaxFrameTime ( 1 )\n"
                                      "        music.setVolume ( hScene, 1, 0 )\n"
                                      "        music.playAdditional ( hScene, \"Sweep\", 0 )\n"
                                      "    elseif this.pausedAt ( ) < 0 then\n"
                                      "        if p >= 0.125 then\n"
                                      "            music.pause ( hScene, 0 )\n"
                                      "            this.pausedAt ( t )\n"
                                      "            this.held ( music.getPlaybackProgress ( hScene ) )\n"
                                      "        end\n"
                                      "    elseif this.resumedAt ( ) < 0 then\n"
                                      "        this.lowest ( math.min ( this.lowest ( ), p ) )\n"
                                      "        this.highest ( math.max ( this.highest ( ), p ) )\n"
                                      "        if t - this.pausedAt ( ) >= 2 then\n"
                                      "            music.resume ( hScene, 0 )\n"
                                      "            this.resumedAt ( t )\n"
                                      "            print ( \"paused: \" .. this.held ( ) .. \" \" .. this.lowest ( ) .. \" \" .. "
                                      "this.highest ( ) .. \" \" .. music.getPlaybackProgress ( hScene ) )\n"
                                      "        end\n"
                                      "    elseif t - this.resumedAt ( ) >= 1 then\n"
                                      "        print ( \"resumed: \" .. p .. \" after \" .. ( t - this.resumedAt ( ) ) )\n"
                                      "        application.quit ( )\n"
                                      "    end\n"));
    ASSERT_NO_FATAL_FAILURE(Build(std::string(kGameHead) + "music name=Sweep file=Sweep.ogg\n" + kSceneHead));
    // The script ends the run about 4 s in; the frame count only bounds it.
    int status = -1;
    m_output = RunBuiltGame("--size 160x120 --frames 3000", status);
    ASSERT_EQ(status, 0) << m_output;
    const size_t said = m_output.find("paused: ");
    ASSERT_NE(said, std::string::npos) << m_output;
    std::istringstream paused(m_output.substr(said + 8));
    double held = -1.0, lowest = -1.0, highest = -1.0, atResume = -1.0;
    paused >> held >> lowest >> highest >> atResume;
    const double kLength = 8.0;
    EXPECT_GE(held, 0.12);
    EXPECT_LE((highest - lowest) * kLength, 0.030) << m_output;
    EXPECT_NEAR(lowest, held, 0.030 / kLength) << m_output;
    EXPECT_NEAR(atResume, held, 0.030 / kLength) << m_output;
    const size_t resumed = m_output.find("resumed: ");
    ASSERT_NE(resumed, std::string::npos) << m_output;
    std::istringstream after(m_output.substr(resumed + 9));
    double progress = -1.0, elapsed = -1.0;
    std::string word;
    after >> progress >> word >> elapsed;
    const double moved = (progress - held) * kLength;

    // Heard: the sweep, a gap of at least 1.5 s of the driver's dither, the
    // sweep again.
    const std::vector<int16_t> left = HeardLeft();
    size_t gapStart = 0, gapLength = 0;
    LongestQuietStretch(left, gapStart, gapLength);
    ASSERT_GE(gapLength, 44100u * 3 / 2) << "the longest quiet stretch in what was heard, in samples";
    const size_t gapEnd = gapStart + gapLength;
    // A window either side of the gap, a little away from its edges (the
    // driver may soften a stop), found in the sweep near where the script
    // paused it.
    const size_t kWidth = 2048, kMargin = 441;
    ASSERT_GT(gapStart, kWidth + kMargin);
    ASSERT_LT(gapEnd + kMargin + kWidth, left.size()) << "too little heard after the pause";
    const std::vector<int16_t> sweep = WaveFirstChannel(m_folder + "/sweep.wav", 1);
    ASSERT_GT(sweep.size(), 8u * 44100u - 100u);
    const size_t near = static_cast<size_t>(held * kLength * 44100.0);
    const size_t from = near > 44100 / 2 ? near - 44100 / 2 : 0, to = near + 44100 / 2;
    const size_t before = FindInReference(sweep, left, gapStart - kMargin - kWidth, kWidth, from, to);
    const size_t resumedAt = FindInReference(sweep, left, gapEnd + kMargin, kWidth, from, to);
    // Where the sweep stopped, and where it took up again.
    const long stopped = static_cast<long>(before + kWidth + kMargin);
    const long tookUp = static_cast<long>(resumedAt) - static_cast<long>(kMargin);
    EXPECT_NEAR(double(tookUp - stopped) / 44100.0, 0.0, 0.005) << "stopped at sample " << stopped;
    // After the resume the position went on with the sound: at least as far
    // as the game's clock moved (it counts a frame the machine held only up
    // to a second, so it may fall behind the time that passed, never ahead),
    // and no further than what was heard after the gap by the run's end.
    const double heardAfter = double(left.size() - gapEnd) / 44100.0;
    EXPECT_GE(moved, elapsed - 0.25) << m_output;
    EXPECT_LE(moved, heardAfter + 0.05) << "heard after the gap: " << heardAfter << " s\n" << m_output;
}

// A music played again with a start progress of 1 after a play and a stop
// starts from its beginning (the music loops, so its end is its start), but
// its position read the stale start of its last queue, about 3 s in, in the
// play's frame, then 0, then grew: a step back within a play. The script
// plays a 16-second sweep for a second, stops it, waits half a second,
// plays it again with progress 1 and logs the position every frame for a
// second. Read: 0 in the play's frame, never going back, and as far on as
// the game's clock at the end. Heard: after the gap, the sweep from its
// start.
TEST_F(SoundTest, AMusicStartedAtItsEndReadsItsStartFromTheFirstFrame)
{
    const double kLength = 16.0;
    ASSERT_NO_FATAL_FAILURE(WriteSweep(16));
    AddModel("Player", CountingPlayer("--@ variable startedAt number -1\n"
                                      "--@ variable stoppedAt number -1\n"
                                      "--@ variable replayedAt number -1\n",
                                      "    local hScene = application.getCurrentUserScene ( )\n"
                                      "    local t = application.getTotalFrameTime ( )\n"
                                      "    if this.frames ( ) < 2 then\n"
                                      "    elseif this.frames ( ) == 2 then\n"
                                      "        application.setMinFrameTime ( 1 / 120 )\n"
                                      "        application.setMaxFrameTime ( 1 )\n"
                                      "        music.setVolume ( hScene, 1, 0 )\n"
                                      "        music.play ( hScene, 0, 0 )\n"
                                      "        this.startedAt ( t )\n"
                                      "    elseif this.stoppedAt ( ) < 0 then\n"
                                      "        if t - this.startedAt ( ) >= 1 then\n"
                                      "            music.stop ( hScene, 0 )\n"
                                      "            this.stoppedAt ( t )\n"
                                      "        end\n"
                                      "    elseif this.replayedAt ( ) < 0 then\n"
                                      "        if t - this.stoppedAt ( ) >= 0.5 then\n"
                                      "            music.play ( hScene, 0, 0, 1.0 )\n"
                                      "            this.replayedAt ( t )\n"
                                      "            print ( \"read: \" .. music.getPlaybackProgress ( hScene ) .. \" at 0\" )\n"
                                      "        end\n"
                                      "    else\n"
                                      "        print ( \"read: \" .. music.getPlaybackProgress ( hScene ) .. \" at \" .. "
                                      "( t - this.replayedAt ( ) ) )\n"
                                      "        if t - this.replayedAt ( ) >= 1 then application.quit ( ) end\n"
                                      "    end\n"));
    ASSERT_NO_FATAL_FAILURE(Build(std::string(kGameHead) + "music name=Sweep file=Sweep.ogg\n" +
                                  "scene name=Frame music=Sweep\ncamera name=Eye at=0,0,10 active\n"));
    // The script ends the run about 3 s in; the frame count only bounds it.
    int status = -1;
    m_output = RunBuiltGame("--size 160x120 --frames 3000", status);
    ASSERT_EQ(status, 0) << m_output;
    std::vector<double> reads;
    double elapsed = -1.0;
    for (size_t at = m_output.find("read: "); at != std::string::npos; at = m_output.find("read: ", at + 1))
    {
        std::istringstream line(m_output.substr(at + 6));
        double progress = -1.0;
        std::string word;
        line >> progress >> word >> elapsed;
        reads.push_back(progress);
    }
    ASSERT_GE(reads.size(), 2u) << m_output;
    EXPECT_LE(reads.front() * kLength, 0.005) << "in the play's frame\n" << m_output;
    for (size_t i = 1; i < reads.size(); ++i)
        EXPECT_GE(reads[i], reads[i - 1]) << "read " << i << "\n" << m_output;

    // Heard: the first play, a gap of most of half a second, then the sweep
    // from its start, found a little after the gap's end (the driver may
    // soften a start). The gap may take in the sweep's first moments: the
    // music starts at the fade's volume 0 and gets its own a frame later.
    const std::vector<int16_t> left = HeardLeft();
    size_t gapStart = 0, gapLength = 0;
    LongestQuietStretch(left, gapStart, gapLength);
    ASSERT_GE(gapLength, 44100u / 4) << "the longest quiet stretch in what was heard, in samples";
    const size_t gapEnd = gapStart + gapLength;
    const size_t kWidth = 2048, kMargin = 441;
    ASSERT_LT(gapEnd + kMargin + kWidth, left.size()) << "too little heard after the gap";
    const std::vector<int16_t> sweep = WaveFirstChannel(m_folder + "/sweep.wav", 1);
    const size_t tookUp = FindInReference(sweep, left, gapEnd + kMargin, kWidth, 0, 44100);
    EXPECT_NEAR((double(tookUp) - double(kMargin)) / 44100.0, 0.0, 0.05) << "where in the sweep it took up";
    // The position went on with the sound, as far as the game's clock moved
    // (less when the machine held a frame), and no further than was heard.
    const double heardAfter = double(left.size() - gapEnd) / 44100.0;
    EXPECT_GE(reads.back() * kLength, elapsed - 0.25) << m_output;
    EXPECT_LE(reads.back() * kLength, heardAfter + 0.05) << "heard after the gap: " << heardAfter << " s\n"
                                                         << m_output;
    // The guide says so beside the music's start.
    const std::string guide = Flat(CommandOracle::ReadFile(LUMO_DEMO_SOURCE_DIR "/../README.md"));
    for (const char* words : {"1, its end, plays it from the start, as does a number below 0 or above 1",
                              "`music.getPlaybackProgress` reads the sound heard now, from the play's own frame on, "
                              "never going back within a pass of the music"})
        EXPECT_TRUE(LogHas(guide, words)) << words;
}

} // namespace
