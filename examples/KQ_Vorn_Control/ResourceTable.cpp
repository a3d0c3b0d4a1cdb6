// Which resource each number names: the icons in res/, the string table and
// the two dialog templates.
#include <QtGlobal>

#include "ProgramResources.h"
#include "Resource.h"
#include "ui/Resources.h"

namespace {

const ui::IconResource kIcons[] = {
    {IDR_MAINFRAME, ":/res/KQ_Vorn_Control.png"},
    {IDI_ICON_ON, ":/res/LampOn.png"},
    {IDI_ICON_OFF, ":/res/LampOff.png"},
};

const ui::StringResource kStrings[] = {
    {IDS_ABOUTBOX, "关于 KQ_Vorn_Control(&A)..."},
};

const ui::DialogTemplate* const kDialogs[] = {&kAboutBoxTemplate, &kMainDialogTemplate};

}  // namespace

// The resource file is compiled into a static library; its registration must
// be pulled in by name, from outside any namespace.
static void InitQtResources() { Q_INIT_RESOURCE(KQ_Vorn_Control); }

void UseProgramResources() {
  static const bool registered = [] {
    InitQtResources();
    return true;
  }();
  (void)registered;
  ui::SetResources({kIcons, kStrings, kDialogs});
}
