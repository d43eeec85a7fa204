/*
 * Compares the release a tablet reports with that of the image, decides whether the update should
 * go ahead, and words the result. DecideRelease fills a ReleaseDecision, from which the plan's
 * text, name and early outcome are then derived without looking at the tablet again. An image
 * release of 0 means unknown throughout, and turns the comparisons off.
 */
#include "app/cli/pipeline/ReleasePolicy.h"

#include "app/cli/pipeline/RestartConfirmation.h"
#include "app/frontend/FrontEndOptions.h"
#include "imagelib/VarnBootLoaderSrc.h"

uint16_t ImageReleaseFor(const FrontEndOptions& options, const ProductEntry& row) {
  return ImageReleaseOf(!options.run.imageFile.empty(), options.run.imageRelease, row);
}

// For an image file the given release is passed on as it is, 0 included; the row counts only
// without a file.
uint16_t ImageReleaseOf(bool imageFile, uint16_t given, const ProductEntry& row) {
  if (imageFile)
    return given;
  const int index = Vbl_SetTabletType(row.normalVid, row.normalPid, row.normalMi, 0);
  const int release = index < 0 ? 0 : Vbl_GetImageRelease(index);
  // The range is checked before narrowing: 0x10001 would otherwise be cut to 1 and pass for a real
  // release.
  return release > 0 && release <= 0xFFFF ? static_cast<uint16_t>(release) : 0;
}

ReleaseDecision DecideRelease(const FrontEndOptions& options, const std::vector<ProductEntry>& rows,
                              const PresentTablet& tablet) {
  ReleaseDecision decision;
  decision.row = tablet.row;
  decision.serial = tablet.serial;
  decision.location = tablet.location;
  // A tablet may have no row taken (a negative index); the image release then keeps its initial
  // value.
  if (tablet.row >= 0 && static_cast<size_t>(tablet.row) < rows.size())
    decision.image = ImageReleaseFor(options, rows[static_cast<size_t>(tablet.row)]);
  // Returns before the tablet's release is copied or compared, so neither reinstall nor allowOlder
  // matters here.
  if (tablet.bootloader) {
    decision.plan = ReleasePlan::kInBootloader;
    return decision;
  }
  decision.tablet = tablet.release;
  // Unknown must be tested first, or any tablet with a nonzero release would count as newer than
  // 0. With image 0x0103, a tablet at 0x0103 is up to date unless reinstalling, and one at 0x0105
  // is refused unless older images are allowed.
  if (decision.image == 0)
    decision.plan = ReleasePlan::kUpdate;
  else if (tablet.release == decision.image && !options.run.reinstall)
    decision.plan = ReleasePlan::kUpToDate;
  else if (tablet.release > decision.image && !options.run.allowOlder)
    decision.plan = ReleasePlan::kTabletNewer;
  return decision;
}

std::string PlanText(const ReleaseDecision& decision) {
  const std::string image = decision.image != 0 ? ReleaseText(decision.image) : "release unknown";
  switch (decision.plan) {
    case ReleasePlan::kUpToDate:
      return "up to date (release " + ReleaseText(decision.tablet) + ")";
    case ReleasePlan::kTabletNewer:
      return "older image refused (tablet " + ReleaseText(decision.tablet) + ", image " + image +
             ")";
    case ReleasePlan::kInBootloader:
      return "in its bootloader";
    case ReleasePlan::kUpdate:
      break;
  }
  return "would update " + ReleaseText(decision.tablet) + " -> " + image;
}

std::string PlanName(ReleasePlan plan) {
  switch (plan) {
    case ReleasePlan::kUpToDate:
      return "up-to-date";
    case ReleasePlan::kTabletNewer:
      return "tablet-newer";
    case ReleasePlan::kInBootloader:
      return "bootloader";
    case ReleasePlan::kUpdate:
      break;
  }
  return "update";
}

Outcome OutcomeBeforeUpdate(const ReleaseDecision& decision) {
  switch (decision.plan) {
    case ReleasePlan::kUpToDate:
      return Outcome::kUpToDate;
    case ReleasePlan::kTabletNewer:
      return Outcome::kTabletNewer;
    // Updating and being in the bootloader settle nothing yet, so there is no outcome.
    default:
      return Outcome::kNone;
  }
}

std::string TextBeforeUpdate(const ReleaseDecision& decision) {
  if (decision.plan == ReleasePlan::kTabletNewer)
    return PlanText(decision) + ": nothing was sent (--allow-older programs it)";
  return PlanText(decision);
}

// Empty when there is nothing to report: the releases match, or the image's is unknown.
std::string WrongReleaseText(uint16_t back, uint16_t image) {
  if (image == 0 || back == image)
    return std::string();
  return "programmed and verified, but the tablet reports release " + ReleaseText(back) + ", not " +
         ReleaseText(image);
}

std::string ReleaseCheckNote(const FrontEndOptions& options) {
  const ConsoleRunOptions& run = options.run;
  // Tested before noConfirm because only one note is returned, and this one also covers the
  // missing check afterwards.
  if (!run.imageFile.empty() && run.imageRelease == 0)
    return "the release of " + run.imageFile +
           " is unknown (--image-release X.YY tells it): every tablet is programmed whatever "
           "release it runs, and its release after the update is not checked";
  if (run.noConfirm)
    return "the release after the update is not checked: --no-confirm does not wait for the "
           "tablet's return";
  return std::string();
}
