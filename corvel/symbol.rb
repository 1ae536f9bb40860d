# Symbols answer the text questions game code asks of method and key names.
class Symbol
  def include?(other)
    to_s.include?(other.to_s)
  end

  def start_with?(*prefixes)
    to_s.start_with?(*prefixes.map(&:to_s))
  end

  def end_with?(*suffixes)
    to_s.end_with?(*suffixes.map(&:to_s))
  end

  def gsub(pattern, replacement)
    to_s.gsub(pattern.to_s, replacement.to_s)
  end

  def end_with_bang?
    to_s.end_with?("!")
  end

  def without_ending_bang
    end_with_bang? ? to_s[0..-2].to_sym : self
  end
end
