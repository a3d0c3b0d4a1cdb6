// The program's resource section: dialog templates, icons and strings.
#pragma once

#include "ui/DialogTemplate.h"

extern const ui::DialogTemplate kAboutBoxTemplate;   // IDD_ABOUTBOX
extern const ui::DialogTemplate kMainDialogTemplate;  // IDD_KQ_VORN_CONTROL_DIALOG

// Makes the resources above, the icons and the strings the ones that the ui
// layer finds by number (again, if something else was installed meanwhile).
void UseProgramResources();
