/*
 * Brings the machine from program start up to its first guest instruction: config is read, the
 * machine is prepared, SD sockets are set up, then emulation begins.
 */
#include "core/program_start.h"

#include "cards/sd_interface.h"
#include "core/emulation.h"
#include "core/machine.h"
#include "core/settings_file.h"
#include "platform/host.h"

namespace vokrel {

void StartMachine(Machine& m, const std::string& startDirectory) {
    ClearSocketSettings(m.settings);
    m.StartDirectory = startDirectory;
    // A failed load is only reported; startup carries on with the settings as they stand.
    if (!LoadConfig(m)) {
        m.platform.host->ShowMessage("Nem sikerült betölteni a konfigurációs adatokat.", "LoadConfig",
                                     MessageIcon::Information);
    }
    EmulationPrepare(m);
    SdSocketsApplySettings(m);
    EmulationBegin(m);
}

} // namespace vokrel
