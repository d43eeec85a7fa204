/*
 * Fills the help dialog's text control with a fixed usage text when the dialog is initialised.
 */
#include "app/dialog/AboutDlg.h"

#include "app/dialog/WindowLayer.h"

const std::string& AboutDlg::UsageText() {
  // Built on the first call and kept, so the returned reference stays valid.
  static const std::string kText =
      "1.通过配置文件config.ini设置想要烧录的板子\r\n"
      "2.ListNum：是你的配置里面有几条配置列表\r\n"
      "3.规则：序号=正常模式下的Vid,Pid,mi(数据通道),烧录模式下的Vid,Pid,Mi\r\n"
      "4.在mi的情况下 对应MI的位置填 -1 表示不存在\r\n"
      "5.以上信息需要通过看bushound来看对应的数据端点";
  return kText;
}

int AboutDlg::OnInitDialog(IDialogWindow& window) {
  window.SetItemText(ctl::kStatus, UsageText());
  return 1;
}
