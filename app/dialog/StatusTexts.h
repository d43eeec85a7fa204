#pragma once
// The fixed texts the user sees: the status line of the main window and the two start-up
// message boxes.
namespace text {
constexpr const char kFindDevice[] = "find device...";
constexpr const char kBootloaderMode[] = "Bootloader Mode,Please Wait...";
constexpr const char kNotSupported[] = "The device is not support or config.ini is not right.";
constexpr const char kBurning[] = "Burning...Please do not pull out device.";
constexpr const char kDeviceOk[] = "The Device is OK";
constexpr const char kDeviceNonsupport[] = "The Device is nonsupport";
constexpr const char kBurnSuccess[] = "Burn success.";
constexpr const char kVerificationFailed[] = "Verification failed";
constexpr const char kNoResponseReadBootInfo[] =
    "No Response from the device. READ_BOOT_INFO Operation failed";
constexpr const char kNoResponseEraseFlash[] =
    "No Response from the device. ERASE_FLASH Operation failed";
constexpr const char kNoResponseProgramFlash[] =
    "No Response from the device. PROGRAM_FLASH Operation failed";
constexpr const char kNoResponseReadCrc[] =
    "No Response from the device. READ_CRC Operation failed";

// Outcomes the workflow reports beyond the texts above.
// The found product has no firmware image in the image library: nothing is erased.
constexpr const char kNoImage[] = "No firmware image for this device.";
// The image holds no record to program (the erase has happened).
constexpr const char kNoRecords[] = "The firmware image holds no record to program.";
// The tablet went away during an update and did not come back in its bootloader.
constexpr const char kDeviceLost[] =
    "The device was removed during the update. Reconnect it and press OneKeyUpdate.";

// Start-up message boxes.
constexpr const char kConfigMissing[] = "配置文件config.ini不存在，请保持配置文件跟exe在同一路径下";
// The same where the program is not an exe: "program" (程序) in its place.
constexpr const char kConfigMissingProgram[] =
    "配置文件config.ini不存在，请保持配置文件跟程序在同一路径下";
constexpr const char kConfigIllFormed[] = "配置文件config.ini 不规范，请重新设置";

// Window title and the version label's parts.
constexpr const char kTitle[] = "VARN  BootLoader(KT310 KT311)";
constexpr const char kVersionPrefix[] = "Ver:1.2.5(Build:";
}  // namespace text
