// install.cc - hands the host communication's entry points to the service
// layer below it: the online dispatcher of service 4, the host halves of the
// file transfer (dispatcher rows 36 and 37) and the ESC-key cancel test of
// CmdStdCancelFct. The service layer cannot name this layer, so the
// installation runs when the program starts; the library's link options
// name rt_host_anchor so that a static link always takes this module in.
#include "host/filetrans.h"
#include "host/online.h"
#include "host/timers.h"
#include "service/dbcmds.h"
#include "service/service.h"

extern "C" void rt_host_anchor() {}

namespace rt {
namespace {

struct Installer {
    Installer() {
        gDbCmd.stdCancel = ESCPressed;
        gDbCmd.receiveFile = ReceiveFile;
        gDbCmd.sendFile = SendFile;
        SetOnlineDispatcher(OnlineFkt);
    }
};
const Installer gInstaller;

}  // namespace
}  // namespace rt
