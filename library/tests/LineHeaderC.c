/* The line interface's header as a C11 program sees it. */
#include <corvane/line.h>
#include <stdio.h>

int main(void) {
  corvane_line *line = NULL;
  struct corvane_manufacturing info;
  int status = corvane_line_open("/nonexistent/port", 9600, &line);
  printf("%s\n", corvane_status_text(status));
  corvane_line_close(line);
  (void)info;
  return status == CORVANE_ERR_NO_PORT ? 0 : 1;
}
