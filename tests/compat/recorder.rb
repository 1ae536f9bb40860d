# Loaded after mruby's test harness: reports every top-level assertion as one line,
# "@@compat STATUS NAME" (OK, FAIL, SKIP or WARN; a nested assertion that fails
# fails the one around it), with the harness's message after a failure, so two runs
# of one file can be compared assertion by assertion.
$compat_depth = 0
$compat_names = {}

alias __compat_assert__ assert

def assert(str = "assert", iso = "", &block)
  return __compat_assert__(str, iso, &block) if $compat_depth > 0

  before = [$ko_test + $kill_test, $skip_test, $warning_test]
  reported = $asserts.size
  $compat_depth = 1
  begin
    __compat_assert__(str, iso, &block)
  ensure
    $compat_depth = 0
  end
  name = iso.to_s.empty? ? str.to_s : "#{str} [#{iso}]"
  seen = $compat_names[name] = ($compat_names[name] || 0) + 1
  name = "#{name} ##{seen}" if seen > 1
  status = if $ko_test + $kill_test > before[0] then "FAIL"
           elsif $skip_test > before[1] then "SKIP"
           elsif $warning_test > before[2] then "WARN"
           else "OK"
           end
  # One write per line, so that engine log lines never land inside one.
  print "@@compat #{status} #{name.inspect}\n"
  print "@@compat-why #{$asserts[reported..-1].join("\n").inspect}\n" if status == "FAIL"
  nil
end

def compat_finish
  print "@@compat-end\n"
end
