#pragma once
// What the console program reports while it lists or updates tablets, whatever form the output
// takes (text lines or JSON objects). `location` is the tablet's USB location, empty when the
// run is not about one place. Implementations are called from every tablet's thread and keep
// each event whole on the output.
#include <string>

#include "app/cli/pipeline/RestartConfirmation.h"
#include "app/cli/pipeline/TabletListing.h"

// An error with what a script needs beside its text.
struct RunError {
  std::string location;
  std::string text;     // as shown: a specified text (the configuration's are Chinese) or English
  std::string english;  // an English text beside a text that is not; else empty
  int status = -1;      // the exit status the run ends with; -1: none named
  std::string file;     // the file it is about; empty: none
};

// The model a tablet is updated as, and its image, once its update knows them (the tablet found
// in normal mode, or its bootloader reached).
struct TabletPlan {
  std::string model;          // the row's normal-mode identity, "1A2B:3C01"
  int row = -1;               // the config.ini row (0-based)
  uint16_t imageRelease = 0;  // the release of the image it gets (0: unknown)
};

class IRunEvents {
 public:
  virtual ~IRunEvents() = default;
  // The status line changed.
  virtual void Status(const std::string& location, const std::string& text) = 0;
  // How many percent of a command make a step worth a Progress event.
  virtual int ProgressStep() const { return 10; }
  // The command in flight (`stage`, its name) has progressed (reported once per step).
  virtual void Progress(const std::string& location, const std::string& stage, int percent,
                        int done, int total) = 0;
  // The update (or the run) has ended with this exit status and status text (or short text).
  virtual void Outcome(const std::string& location, int status, const std::string& text) = 0;
  // An error that is not a status text (configuration, image file, no outcome in time).
  virtual void Error(const std::string& location, const std::string& text) = 0;
  // The same with its status, English text and file; by default told as Error.
  virtual void Failure(const RunError& error) { Error(error.location, error.text); }
  // A note for the user beside the status texts (the tablet found, its image, what went wrong
  // and how to recover), as the one-tablet run writes them on standard error.
  virtual void Note(const std::string& location, const std::string& text) = 0;
  // --list: one tablet present.
  virtual void Tablet(const PresentTablet& tablet) = 0;
  // --all: one line per tablet at the end, then the overall result; --watch: one line per
  // tablet as it ends.
  virtual void Summary(const std::string& location, int status, const std::string& text) = 0;
  // --watch: a tablet's Summary with the USB serial number of the tablet it tells (empty:
  // unknown), which tells it from the one plugged in next at the same place. By default told
  // as Summary.
  virtual void TabletSummary(const std::string& location, const std::string& /*serial*/, int status,
                             const std::string& text) {
    Summary(location, status, text);
  }
  virtual void Finished(int status, int tablets, int failed) = 0;
  // The tablet was found in normal mode and asked to restart; the release it shows now, and its
  // USB serial number (empty: none).
  virtual void Found(const std::string& /*location*/, uint16_t /*release*/,
                     const std::string& /*serial*/) {}
  // The model and image of the tablet's update (once per update).
  virtual void Plan(const std::string& /*location*/, const TabletPlan& /*plan*/) {}
  // After "Burn success.": whether the tablet came back in normal mode, and how.
  virtual void Restart(const std::string& /*location*/, const RestartConfirmation& /*how*/) {}
  // --watch: the station waits for tablets (once, when it is ready), and its end with the
  // tablets it updated (each told by its Summary when it ended).
  virtual void Watching() {}
  virtual void StationEnded(int /*status*/, int /*tablets*/, int /*failed*/) {}
};
