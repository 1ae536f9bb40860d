# Loaded before mruby's test harness (assert.rb): the few helpers its C test driver
# would otherwise provide. The same text runs under plain mruby and inside the engine.
$mrbtest_verbose = false

module Mrbtest
  FLOAT_TOLERANCE = 1e-10
end

# The harness prints progress marks itself; the recorder reports results instead.
def t_print(*)
  nil
end

# Shell-style matching as the harness expects: * (any text, dots and slashes too),
# ? (one character), [set] with ranges and ^ or ! to negate, {a,b} alternatives and
# \ to escape the next character.
def _str_match?(pattern, str)
  __compat_expand_braces__(pattern).any? { |alternative| __compat_glob__(alternative, 0, str, 0) }
end

def __compat_expand_braces__(pattern)
  open = __compat_unescaped_index__(pattern, "{", 0)
  return [pattern] unless open

  depth = 0
  pieces = []
  start = open + 1
  i = open
  while i < pattern.size
    c = pattern[i]
    if c == "\\"
      i += 2
      next
    end
    depth += 1 if c == "{"
    depth -= 1 if c == "}"
    pieces << pattern[start...i] if depth == 1 && c == ","
    start = i + 1 if depth == 1 && c == ","
    if depth == 0
      pieces << pattern[start...i]
      head = pattern[0...open]
      tail = pattern[(i + 1)..-1]
      return pieces.flat_map { |piece| __compat_expand_braces__(head + piece + tail) }
    end
    i += 1
  end
  [pattern]
end

def __compat_unescaped_index__(text, char, from)
  i = from
  while i < text.size
    return i if text[i] == char
    i += text[i] == "\\" ? 2 : 1
  end
  nil
end

def __compat_glob__(pat, pi, str, si)
  while pi < pat.size
    c = pat[pi]
    case c
    when "*"
      pi += 1 while pat[pi] == "*"
      return true if pi == pat.size

      (si..str.size).each { |k| return true if __compat_glob__(pat, pi, str, k) }
      return false
    when "?"
      return false if si >= str.size
    when "["
      return false if si >= str.size

      close = __compat_unescaped_index__(pat, "]", pi + 2)
      return false unless close

      set = pat[(pi + 1)...close]
      negate = set[0] == "^" || set[0] == "!"
      set = set[1..-1] if negate
      return false if __compat_in_set__(set, str[si]) == negate

      pi = close
    when "\\"
      pi += 1
      return false if si >= str.size || pat[pi] != str[si]
    else
      return false if si >= str.size || c != str[si]
    end
    pi += 1
    si += 1
  end
  si == str.size
end

def __compat_in_set__(set, char)
  i = 0
  while i < set.size
    low = set[i]
    low = set[i += 1] if low == "\\"
    if set[i + 1] == "-" && i + 2 < set.size
      return true if low <= char && char <= set[i + 2]

      i += 3
    else
      return true if low == char

      i += 1
    end
  end
  false
end
