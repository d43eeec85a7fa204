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
// unplug, a USB reset, a return slower than the wait for it): by its USB serial number, or,
// where the system tells none, as a normal-mode tablet of the same model at the same location
// that shows the release it came back with. It is not updated again. Any other arrival is a
// new tablet: one plugged in while the last one restarted is updated, not taken as its return.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/cli/TabletListing.h"
#include "app/cli/TabletUpdate.h"
#include "app/config/ProductEntry.h"
#include "app/frontend/FrontEndOptions.h"
#include "hex/HexLineList.h"

class FrontEndSetup;
class IRunEvents;

class TabletStation {
 public:
  TabletStation(FrontEndSetup& setup, const FrontEndOptions& options, const HexLineList* image,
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
  void Start(const std::string& location, const std::string& serial);  // under m_mutex
  // Whether `tablet` is one this station has updated and verified (under m_mutex).
  bool KnownAsUpdated(const PresentTablet& tablet) const;
  // Remembers the verified tablet that ended at `location` (under m_mutex).
  void RememberUpdated(const std::string& location, const TabletResult& result);
  // Joins the tablets whose update has ended and tells their summaries.
  void Reap(bool all);
  // The interfaces listed at `location`, but for those of a tablet with another serial number.
  std::vector<std::string> PathsAt(const std::string& location, const std::string& serial = "");

  FrontEndSetup& m_setup;
  const FrontEndOptions& m_options;
  const HexLineList* m_image;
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
  // The serial numbers of the tablets verified here, the latest kRememberedSerials of them: a
  // station that runs for weeks does not keep every tablet it has seen.
  static constexpr size_t kRememberedSerials = 4096;
  std::set<std::string> m_updatedSerials;
  std::deque<std::string> m_updatedOrder;  // the same, oldest first

  std::vector<std::string> m_unlocated;  // interfaces told to have no location (told once)
  std::set<std::string> m_refusalsTold;  // devices told to be no tablet (told once)
  // The tablet last seen at a location (by location) that left its place while it was being
  // updated: its row, and its USB serial number (empty: unknown). A bootloader that appears
  // there next is that tablet, unless it shows another serial number.
  struct LeftDuringUpdate {
    int row = -1;
    std::string serial;
  };
  std::map<std::string, LeftDuringUpdate> m_rowLeftAt;
  int m_tablets = 0;
  int m_failed = 0;
  int m_stopped = 0;  // tablets an interrupt stopped in their update
};

int RunTabletStation(FrontEndSetup& setup, const FrontEndOptions& options, const HexLineList* image,
                     IRunEvents& events);
