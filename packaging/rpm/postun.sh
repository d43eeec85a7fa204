# After the last version is removed udev forgets the rule and systemd the service. The group
# stays: files may still belong to it.
if command -v ldconfig >/dev/null 2>&1; then ldconfig || :; fi
if [ "$1" = "0" ] && [ -S /run/udev/control ] && command -v udevadm >/dev/null 2>&1; then
  udevadm control --reload-rules || :
fi
if [ -d /run/systemd/system ]; then systemctl --system daemon-reload || :; fi
