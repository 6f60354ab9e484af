#pragma once

class QWidget;

namespace qelvo {

// The administrator gate: false (after the refusal message) unless the operator is one.
bool RequireAdministrator(QWidget *parent = nullptr, bool askAdministrator = false);

inline constexpr const char *kNoRightMessage
    = "操作被阻止！\r\n原因：您没有此项权限！\r\n建议：请在基础数据->员工目录->员工资料中增加管理员权限！";
inline constexpr const char *kNoRightAskAdminMessage
    = "操作被阻止！\r\n原因：您没有此项权限！\r\n建议：请联系管理员在基础数据->员工目录->员工资料中增加管理员权限！";

} // namespace qelvo
