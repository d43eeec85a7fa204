# Lets the udev rule take effect at once, also for tablets that are plugged in already.
if command -v ldconfig >/dev/null 2>&1; then ldconfig || :; fi
if [ -S /run/udev/control ] && command -v udevadm >/dev/null 2>&1; then
  udevadm control --reload-rules || :
  udevadm trigger --action=change --subsystem-match=usb --subsystem-match=hidraw || :
fi
