#include "app/cli/runners/OneTabletRun.h"

#include <string>
#include <vector>

#include "app/cli/pipeline/TabletIdentity.h"
#include "app/config/ProductConfig.h"
#include "app/frontend/FrontEndSetup.h"

TabletResult UpdateOneTablet(FrontEndSetup& setup, const FrontEndOptions& options,
                             const RunInputs& inputs, IRunEvents& events) {
  const TabletUpdateSettings settings = TabletSettingsFor(options, inputs);
  // A configuration that cannot be read is told by the update, as the window tells it.
  std::vector<ProductEntry> rows;
  const std::string config = options.configPath.empty() ? DefaultConfigPath() : options.configPath;
  TabletIdentity identity;
  if (LoadProductTable(config, &rows) == ConfigStatus::kOk)
    identity = PickOneTablet(setup.Backend(), options, rows);
  return UpdateTablet(setup, options, identity, settings, events, options.run.location);
}

int RunOneTablet(FrontEndSetup& setup, const FrontEndOptions& options, const RunInputs& inputs,
                 IRunEvents& events) {
  return UpdateOneTablet(setup, options, inputs, events).status;
}
