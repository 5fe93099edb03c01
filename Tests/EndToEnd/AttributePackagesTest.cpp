// Games whose scripts drive the object attribute packages (particle emitters
// and fields, sensors, colliders, projectors), checked on the last frame.
#include "EndToEndGame.h"

#include <gtest/gtest.h>

#include <string>

namespace EndToEnd {
namespace {

class AttributePackagesTest : public EndToEndGame
{
};

// Three fountains burst their particles at once; on frame 2 one script
// stops its emitter (the particles go), another stops and plays it again
// (a new burst), the third is left alone.
TEST_F(AttributePackagesTest, AScriptStopsAndRestartsParticleEmitters)
{
    AddModel("Stopper", OnSecondFrame("Stopper", "        sfx.stopParticleEmitterAt ( hObject, 0 )"));
    AddModel("Restarter", OnSecondFrame("Restarter", "        sfx.stopAllParticleEmitters ( hObject )\n"
                                                     "        sfx.playParticleEmitterAt ( hObject, 0 )"));
    ASSERT_NO_FATAL_FAILURE(Play(std::string(kGameHead) + "particles name=Spark color=FFFF00FF size=0.4\n"
                                 "model name=Left particles=Spark\n"
                                 "model name=Middle particles=Spark ai=Stopper\n"
                                 "model name=Right particles=Spark ai=Restarter\n" + kSceneHead +
                                 "object name=Left model=Left at=-2.5,0,0\n"
                                 "object name=Middle model=Middle at=0,0,0\n"
                                 "object name=Right model=Right at=2.5,0,0\n",
                                 8));
    for (float x : {-2.5f, 2.5f})
        EXPECT_TRUE(AnythingDrawnBetween({x - 0.3f, -0.3f, 0.0f}, {x + 0.3f, 0.3f, 0.0f})) << "no particle at " << x;
    EXPECT_FALSE(AnythingDrawnBetween({-0.6f, -0.6f, 0.0f}, {0.6f, 0.6f, 0.0f})) << "the stopped emitter still shows";
}

// A script on a red cube that also emits runs the four packages against
// their own object and, only when every answer is right, stops the emitter
// and hides the cube; a wrong answer ends the script with an error naming it.
TEST_F(AttributePackagesTest, AScriptEditsSensorsCollidersFieldsAndEmittersOfItsObject)
{
    const std::string checks =
        "        local wrong = ''\n"
        "        local function want ( what, got, wanted )\n"
        "            if tostring ( got ) ~= tostring ( wanted ) then\n"
        "                wrong = wrong .. what .. '=' .. tostring ( got ) .. ' '\n"
        "            end\n"
        "        end\n"
        "        want ( 'add', sensor.add ( hObject, sensor.kShapeTypeBox ), true )\n"
        "        sensor.setBoxSizeAt ( hObject, 0, 2, 4, 6 )\n"
        "        local sx, sy, sz = sensor.getBoxSizeAt ( hObject, 0 )\n"
        "        want ( 'size', sx .. ',' .. sy .. ',' .. sz, '2,4,6' )\n"
        "        sensor.setIDAt ( hObject, 0, 300 )\n"
        "        want ( 'id', sensor.getIDAt ( hObject, 0 ), 44 )\n"
        "        want ( 'collider', collider.create ( hObject ), true )\n"
        "        want ( 'collider again', collider.create ( hObject ), false )\n"
        "        collider.setAlwaysDisabled ( hObject, true )\n"
        "        want ( 'disabled', collider.isAlwaysDisabled ( hObject ), true )\n"
        "        want ( 'no projector', projector.getFieldOfView ( hObject ), 0 )\n"
        "        want ( 'emitters', sfx.getParticleEmitterCount ( hObject ), 1 )\n"
        "        want ( 'name', sfx.getParticleEmitterNameAt ( hObject, 0 ), 'Spark' )\n"
        "        want ( 'alive', sfx.getParticleEmitterAliveParticleCountAt ( hObject, 0 ) > 0, true )\n"
        "        want ( 'vortex', sfx.addParticleVortexField ( hObject ), true )\n"
        "        want ( 'damping', math.abs ( sfx.getParticleVortexFieldOrbitalSpeedDamping ( hObject, 0 ) - 0.05 ) < 1e-6, true )\n"
        "        sfx.setParticleEmitterMaxCountLimitAt ( hObject, 0, 70000 )\n"
        "        want ( 'limit', sfx.getParticleEmitterMaxCountLimitAt ( hObject, 0 ), 4464 )\n"
        "        if wrong ~= '' then error ( 'attribute checks: ' .. wrong ) end\n"
        "        sfx.stopAllParticleEmitters ( hObject )\n"
        "        object.setVisible ( hObject, false )";
    AddModel("Checker", OnSecondFrame("Checker", checks));
    ASSERT_NO_FATAL_FAILURE(Play(std::string(kGameHead) + "particles name=Spark color=FFFF00FF size=0.4\n"
                                 "model name=Checked mesh=Cube material=Red particles=Spark ai=Checker\n"
                                 "model name=Witness mesh=Cube material=Blue\n" + kSceneHead +
                                 "object name=Checked model=Checked at=-1.5,0,0\n"
                                 "object name=Witness model=Witness at=1.5,0,0\n",
                                 6));
    EXPECT_TRUE(Near(ColorAt({1.5f, 0.0f, 0.0f}), kBlue)) << Hex(ColorAt({1.5f, 0.0f, 0.0f}));
    EXPECT_FALSE(AnythingDrawnBetween({-2.2f, -0.7f, 0.0f}, {-0.8f, 0.7f, 0.0f}))
        << "the checked cube or its particles still show";
}

} // namespace
} // namespace EndToEnd
