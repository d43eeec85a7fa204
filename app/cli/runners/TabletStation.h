#pragma once
// --watch: a station that updates every configured tablet plugged in, at any location, until it
// is told to stop (Ctrl-C). Tablets that arrive together are updated at once, each on a thread
// of its own as --all runs them, and each tells its summary when it ends. A tablet whose update
// has ended (well or not) is left alone until it has been unplugged from its location: the one
// that came back in normal mode is not updated again, and a faulty one is not retried in a
// loop. The station sleeps between arrivals and removals; with a backend that cannot tell
// arrivals it looks again once a second.
//
// A tablet updated and verified here is known again when it comes back, however it left (an
// unplug, a USB reset, a return slower than the wait for it), by what it shows: its USB serial
// number, where no other tablet shows it, with the release it came back with; or, where it
// tells no serial number, as a normal-mode tablet of the same model at the same location that
// shows that release. It is not updated again. A serial number seen again on a tablet that
// shows another release, or on two tablets at once, is no tablet's identity from then on (many
// firmwares give every unit the same string). Any other arrival is a new tablet, updated or
// refused by its release, with its own summary and record.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/cli/pipeline/TabletListing.h"
#include "app/cli/pipeline/TabletPipeline.h"
#include "app/config/ProductEntry.h"
#include "app/frontend/FrontEndOptions.h"
#include "hex/HexLineList.h"

class FrontEndSetup;
class IRunEvents;

class TabletStation {
 public:
  TabletStation(FrontEndSetup& setup, const FrontEndOptions& options, const RunInputs& inputs,
                IRunEvents& events);
  ~TabletStation();
  TabletStation(const TabletStation&) = delete;
  TabletStation& operator=(const TabletStation&) = delete;

  // Runs the station until Stop() or an interrupt. Returns 0 when every tablet it updated ended
  // in success, 15 when any did not, 14 when an interrupt stopped a tablet being updated, or
  // the configuration's failure status.
  int Run();
  // Takes no more tablets; Run returns once the updates under way have ended. Any thread.
  void Stop();

 private:
  struct Slot {
    bool updating = true;  // false: ended, waits to be unplugged
    bool finished = false;
    TabletResult result;
    std::thread thread;
    // Its interfaces once ended, less those removed since: none left, it has been unplugged.
    std::vector<std::string> paths;
    std::string serial;        // its serial number once ended; empty when unknown
    std::string listedSerial;  // the serial number listed at its place when it started
  };
  class RemovalInbox;

  void Wake();
  void OnRemoval(const std::string& path);
  // Looks at the bus: frees the places whose tablet has gone, starts the tablets that arrived.
  void Scan();
  // Starts the update of `tablet`, one of those `present` (under m_mutex).
  void Start(const PresentTablet& tablet, const std::vector<PresentTablet>& present);
  // Whether `tablet`, one of those `present`, is one this station has updated and verified
  // (under m_mutex). A serial number it finds repeated is no identity from then on.
  bool KnownAsUpdated(const PresentTablet& tablet, const std::vector<PresentTablet>& present);
  // Remembers the verified tablet that ended at `location` (under m_mutex).
  void RememberUpdated(const std::string& location, const TabletResult& result);
  // Joins the tablets whose update has ended and tells their summaries.
  void Reap(bool all);
  // The interfaces listed at `location`, but for those of a tablet with another serial number.
  // Only those of the model of `row` (0-based; -1: any): a tablet of another model plugged in
  // there is not the one that ended.
  std::vector<std::string> PathsAt(const std::string& location, const std::string& serial = "",
                                   int row = -1);

  FrontEndSetup& m_setup;
  const FrontEndOptions& m_options;
  const RunInputs m_inputs;
  IRunEvents& m_events;
  std::vector<ProductEntry> m_rows;

  std::mutex m_mutex;  // guards the fields up to m_slots, and each slot's `finished` and `result`
  std::condition_variable m_changed;
  uint64_t m_news = 0;  // raised by every arrival, removal, ended update, stop and interrupt
  bool m_stop = false;
  std::vector<std::string> m_removed;   // paths removed since the last look
  std::map<std::string, Slot> m_slots;  // by location; nodes stay put while their thread runs

  // The verified tablet last updated at each location, to know it again without a serial.
  struct Updated {
    int row = -1;
    bool releaseKnown = false;
    uint16_t release = 0;  // the release it came back with
  };
  std::map<std::string, Updated> m_updated;  // by location
  // The serial numbers of the tablets verified here with the release each came back with (0:
  // unknown), and those found repeated; the latest kRememberedSerials of each: a station that
  // runs for weeks does not keep every tablet it has seen.
  static constexpr size_t kRememberedSerials = 4096;
  std::map<std::string, uint16_t> m_updatedSerials;
  std::deque<std::string> m_updatedOrder;  // the same, oldest first
  std::set<std::string> m_repeatedSerials;
  std::deque<std::string> m_repeatedOrder;       // the same, oldest first
  void ForgetSerial(const std::string& serial);  // as an identity: it is repeated

  std::vector<std::string> m_unlocated;  // interfaces told to have no location (told once)
  std::set<std::string> m_refusalsTold;  // devices told to be no tablet (told once)
  int m_tablets = 0;
  int m_failed = 0;
  int m_stopped = 0;  // tablets an interrupt stopped in their update
};

int RunTabletStation(FrontEndSetup& setup, const FrontEndOptions& options, const RunInputs& inputs,
                     IRunEvents& events);
