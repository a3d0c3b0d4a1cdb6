/*
 * Builds the about box by handing its template's number to ui::Dialog.
 */
#include "AboutDlg.h"

#include "Resource.h"

CAboutDlg::CAboutDlg() : ui::Dialog(IDD_ABOUTBOX) {}
