# The last version going: the station's service is stopped and disabled.
if [ "$1" = "0" ] && [ -d /run/systemd/system ]; then
  systemctl --no-reload disable --now varn-bootloader-station.service >/dev/null 2>&1 || :
fi
