// A game's secure request on a machine without the TLS library (loaded on
// the first secure connection): the request fails, lumo says why, and the
// game plays on.
#include "AbsentLibrary.h"
#include "EndToEndGame.h"
#include "LoopbackPort.h"

namespace {

using namespace EndToEnd;

using SecureRequestTest = EndToEndGame;

TEST_F(SecureRequestTest, WithoutTheTLSLibraryASecureRequestFailsAndLumoSaysWhy)
{
    // Listening: the connection is made, so the request reaches its TLS.
    LoopbackPort peer(true);
    ASSERT_NE(peer.GetPort(), 0);
    const std::string url = "https://127.0.0.1:" + std::to_string(peer.GetPort()) + "/a.xml";
    AddModel("Player", "--@ variable frames number 0\n"
                       "--@ variable doc xml\n"
                       "--@ state Waiting initial\n"
                       "function Player.onInit ( )\n"
                       "    user.setScene ( this.getUser ( ), \"Frame\" )\n"
                       "    log.message ( \"asked: \", xml.receive ( this.doc ( ), \"" + url + "\" ) )\n"
                       "end\n"
                       "function Player.Waiting_onLoop ( )\n"
                       "    this.frames ( this.frames ( ) + 1 )\n"
                       "    local status = xml.getReceiveStatus ( this.doc ( ) )\n"
                       "    if status < 0 or status >= 1 or this.frames ( ) == 20000 then\n"
                       "        log.message ( \"status: \", status )\n"
                       "        application.quit ( )\n"
                       "    end\n"
                       "end\n");
    ASSERT_NO_FATAL_FAILURE(Build(std::string(kGameHead) + kSceneHead));
    int status = 0;
    std::string output;
    {
        AbsentLibrary absent(m_folder + "/libraries", "libssl.so.3");
        output = RunBuiltGame("--size 160x120 --frames 20001", status);
    }
    EXPECT_EQ(status, 0) << output;
    const std::string log = LogText();
    EXPECT_TRUE(LogHas(log, "asked: true")) << log;
    EXPECT_TRUE(LogHas(log, "status: -2")) << log;
    EXPECT_TRUE(LogHas(log, "Failed to create SSL socket : the TLS library cannot be loaded (")) << log;
}

} // namespace
