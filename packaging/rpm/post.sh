# Creates the tablets' group (the udev rule gives their device nodes to it), then lets the udev
# rule take effect at once, also for tablets that are plugged in already, makes the stations'
# shared record's folder and makes the station's service (disabled) known to systemd.
if command -v ldconfig >/dev/null 2>&1; then ldconfig || :; fi
if command -v systemd-sysusers >/dev/null 2>&1; then
  systemd-sysusers varn-bootloader.conf || :
fi
getent group varn-bootloader >/dev/null || groupadd --system varn-bootloader || :
if command -v systemd-tmpfiles >/dev/null 2>&1; then
  systemd-tmpfiles --create varn-bootloader.conf || :
fi
if [ -S /run/udev/control ] && command -v udevadm >/dev/null 2>&1; then
  udevadm control --reload-rules || :
  udevadm trigger --action=change --subsystem-match=usb --subsystem-match=hidraw || :
fi
if [ -d /run/systemd/system ]; then systemctl --system daemon-reload || :; fi
