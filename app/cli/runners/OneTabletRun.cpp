#include "app/cli/runners/OneTabletRun.h"

#include <string>
#include <vector>

#include "app/cli/ExitStatus.h"
#include "app/cli/pipeline/TabletIdentity.h"
#include "app/cli/render/RunEvents.h"
#include "app/config/ProductConfig.h"
#include "app/frontend/FrontEndSetup.h"

TabletResult UpdateOneTablet(FrontEndSetup& setup, const FrontEndOptions& options,
                             const RunInputs& inputs, IRunEvents& events) {
  const TabletUpdateSettings settings = TabletSettingsFor(options, inputs);
  // A configuration that cannot be read is told by the update, as the window tells it.
  std::vector<ProductEntry> rows;
  const std::string config = options.configPath.empty() ? DefaultConfigPath() : options.configPath;
  TabletIdentity identity;
  if (LoadProductTable(config, &rows) == ConfigStatus::kOk) {
    PickRefusal refusal;
    identity = PickOneTablet(setup.Backend(), options, rows, &refusal);
    if (refusal.outcome != Outcome::kNone) {
      // --serial names no tablet, or no one tablet: none is touched.
      TabletResult result;
      result.status = ExitStatusOf(refusal.outcome);
      result.text = OutcomeText(refusal.outcome);
      events.Error(options.run.location, refusal.text);
      // A serial number that names several tablets is the command line's fault, told as such.
      if (refusal.outcome != Outcome::kUsage)
        events.Outcome(options.run.location, result.status, result.text);
      return result;
    }
  }
  return UpdateTablet(setup, options, identity, settings, events, options.run.location);
}

int RunOneTablet(FrontEndSetup& setup, const FrontEndOptions& options, const RunInputs& inputs,
                 IRunEvents& events) {
  return UpdateOneTablet(setup, options, inputs, events).status;
}
