// The window programs' start-up: command line, backend, the main dialog run modally.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/dialog/StatusTexts.h"
#include "app/dialog/VarnBootLoaderDlg.h"
#include "app/frontend/FrontEndOptions.h"
#include "app/frontend/VarnBootLoaderApp.h"
#include "tests/app/FakeWindow.h"
#include "tests/app/TestSupport.h"

namespace {
struct Reported {
  std::string text;
  bool error;
};

// Each test calls Run once and then checks what the host callbacks recorded in these fields. No
// real window is involved, since the FakeWindow stands in for it.
class AppStart : public ::testing::Test {
 protected:
  int Run(std::vector<std::string> args) {
    args.insert(args.begin(), "VarnBootLoader");
    std::vector<char*> argv;
    // argv points into the strings of args, so args must not grow or change from here until
    // InitInstance returns.
    for (std::string& a : args)
      argv.push_back(a.data());
    // The closing null follows the convention of main. It is not counted: argc comes from
    // args.size(), so {"--help"} gives 2 with the program name.
    argv.push_back(nullptr);

    MainWindowHost host;
    host.window = [this]() -> IDialogWindow* {
      ++windowsBuilt;
      // The call is counted even when null is returned, so windowsBuilt tells attempts, not
      // windows handed out.
      return windowAvailable ? &window : nullptr;
    };
    // Plays the modal loop on the calling thread. The window must know its dialog before
    // OnInitDialog, which may already report to it or end it.
    host.runModal = [this](CVarnBootLoaderDlg& dialog) {
      window.SetDialog(&dialog);
      dialog.OnInitDialog();
      // A dialog that ended while initialising, as with a missing configuration, gets no button
      // press.
      if (!window.Ended()) {
        window.Press(ctl::kOneKeyUpdate);
        // The wait's result is not checked here: after 60 seconds without success the run simply
        // goes on, so a test that needs the update must check window.Status() itself.
        window.RunUntil([&] { return window.Status() == text::kBurnSuccess; },
                        std::chrono::seconds(60));
      }
      // The window is a member of the fixture and outlives this call, so it must not keep the
      // dialog's address.
      window.SetDialog(nullptr);
    };
    host.report = [this](const std::string& text, bool error) {
      reported.push_back({text, error});
    };
    host.registerRestart = [this] { ++restartRegistrations; };
    host.configPathGiven = [this](const std::string& path) { configPathsGiven.push_back(path); };
    CVarnBootLoaderApp app;
    return app.InitInstance(static_cast<int>(args.size()), argv.data(), host);
  }

  FakeWindow window;
  bool windowAvailable = true;
  int windowsBuilt = 0;
  int restartRegistrations = 0;
  std::vector<Reported> reported;
  std::vector<std::string> configPathsGiven;
};

TEST_F(AppStart, HelpIsReportedWithoutAWindow) {
  EXPECT_EQ(Run({"--help"}), 0);
  ASSERT_EQ(reported.size(), 1u);
  EXPECT_FALSE(reported[0].error);
  EXPECT_NE(reported[0].text.find("--simulate"), std::string::npos);
  EXPECT_EQ(windowsBuilt, 0);
  EXPECT_EQ(restartRegistrations, 0);
}

TEST_F(AppStart, UnusableCommandLineIsAnError) {
  EXPECT_EQ(Run({"--time-scale", "0"}), kExitUsage);
  ASSERT_EQ(reported.size(), 1u);
  EXPECT_TRUE(reported[0].error);
  EXPECT_EQ(windowsBuilt, 0);
}

TEST_F(AppStart, UnknownArgumentsArePassedOver) {
  TempConfig config(ProductsIni({"0x1A2B,0x3C01,2,0x1A2B,0x3CFF,-1"}));
  // The unknown words stand first, so the options after them must still be read.
  EXPECT_EQ(Run({"--no-such-option", "dropped.hex", "--config", config.Path(), "--simulate",
                 "--zero-delay"}),
            0);
  EXPECT_EQ(windowsBuilt, 1);
  EXPECT_TRUE(reported.empty());
}

TEST_F(AppStart, SimulatedUpdateRunsInTheModalDialog) {
  TempConfig config(ProductsIni({"0x1A2B,0x3C01,2,0x1A2B,0x3CFF,-1"}));
  EXPECT_EQ(Run({"--config", config.Path(), "--simulate", "--zero-delay"}), 0);
  EXPECT_EQ(windowsBuilt, 1);
  EXPECT_EQ(window.Status(), text::kBurnSuccess);
  EXPECT_TRUE(reported.empty());
  EXPECT_EQ(restartRegistrations, 1);  // the application object's restart flag
}

TEST_F(AppStart, MissingConfigurationEndsTheDialogWithItsMessage) {
  TempConfig config(ProductsIni({"0x1A2B,0x3C01,2,0x1A2B,0x3CFF,-1"}));
  // The dialog tells the failure in a message box; InitInstance still returns 0.
  EXPECT_EQ(Run({"--config", config.Path() + ".absent"}), 0);
  ASSERT_EQ(window.messageBoxes.size(), 1u);
  EXPECT_EQ(window.messageBoxes[0], text::kConfigMissing);
  EXPECT_TRUE(window.Ended());
  // The window layer is told the file given, so that its message can name it.
  EXPECT_EQ(configPathsGiven, std::vector<std::string>{config.Path() + ".absent"});
}

TEST_F(AppStart, NoWindowNoDialog) {
  windowAvailable = false;
  EXPECT_EQ(Run({}), 1);
}
}  // namespace
