#!/bin/sh
# The Linux HID backend's tests against the tablet in normal mode (three HID interfaces).
. /vbl/scenario-lib.sh
wait_for_hidraw 3 || exit 100
./guest_backend_tests --gtest_brief=1
