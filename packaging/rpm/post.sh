# Creates the tablets' group (the udev rule gives their device nodes to it), then lets the udev
# rule take effect at once, also for tablets that are plugged in already, and makes the
# station's service (disabled) known to systemd.
if command -v ldconfig >/dev/null 2>&1; then ldconfig || :; fi
if command -v systemd-sysusers >/dev/null 2>&1; then
  systemd-sysusers varn-bootloader.conf || :
fi
getent group varn-bootloader >/dev/null || groupadd --system varn-bootloader || :
if [ -S /run/udev/control ] && command -v udevadm >/dev/null 2>&1; then
  udevadm control --reload-rules || :
  udevadm trigger --action=change --subsystem-match=usb --subsystem-match=hidraw || :
fi
if [ -d /run/systemd/system ]; then systemctl --system daemon-reload || :; fi
