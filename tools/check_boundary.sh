#!/bin/sh
# The program reaches the host only through the machine: no program folder
# may include SDL or a host header, or call the host's clock, environment,
# files, random generator or standard output directly.
top=${1:-.}
cd "$top" || exit 2
dirs="game input diag video image mouse text popup filevue sound memory config"
status=0
hits=$(grep -rnE --include=*.cpp --include=*.h '#include *[<"](SDL|unistd\.h|sys/|fcntl\.h|dirent\.h|windows\.h|cstdio|stdio\.h|fstream|iostream|chrono|ctime|time\.h|random|thread|cstdlib|stdlib\.h|filesystem|platform/(machine|devices|hosts|script|shots)\.h)' $dirs 2>/dev/null)
if [ -n "$hits" ]; then
  echo "host headers in the program:"; echo "$hits"; status=1
fi
calls=$(grep -rnE --include=*.cpp --include=*.h '(^|[^_a-zA-Z0-9.>:])(std::)?(fopen|fclose|fread|fwrite|fgets|fputs|fprintf|printf|puts|putchar|getchar|getenv|setenv|time|clock|rand|srand|random|system|exit|_Exit|abort|atexit|chdir|exec[lv]p?e?|malloc|calloc|realloc|free|tmpnam|tmpfile|remove|rename)[[:space:]]*\(' $dirs 2>/dev/null | grep -vE '^\S+:[0-9]+:\s*//')
if [ -n "$calls" ]; then
  echo "host calls in the program (use the machine's dos_/con_/mem_ services):"; echo "$calls"; status=1
fi
[ $status -eq 0 ] && echo "boundary: program folders use only the machine"
exit $status
