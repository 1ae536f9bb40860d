# Text helpers for labels and the console: word wrap, indentation and small edits.
class String
  alias trim strip
  alias ltrim lstrip
  alias rtrim rstrip
  alias trim! strip!
  alias ltrim! lstrip!
  alias rtrim! rstrip!

  # Each line, wrapped at spaces to at most `width` characters; a longer word keeps a
  # line of its own.
  def wrapped_lines(width)
    result = []
    split("\n").each do |line|
      if line.rstrip.length < width
        result << line
        next
      end

      current = nil
      line.split(" ").each do |word|
        if current.nil?
          current = word
        elsif current.length + 1 + word.length <= width
          current = "#{current} #{word}"
        else
          result << current
          current = word
        end
      end
      result << current if current
    end
    result
  end

  def wrap(width)
    wrapped_lines(width).join("\n").rstrip
  end

  def multiline?
    include?("\n")
  end

  def indent_lines(amount, char = " ")
    padding = char * amount
    lines = split("\n", -1)
    ([lines.first] + lines.drop(1).map { |line| "#{padding}#{line}" }).join("\n")
  end

  def quote
    "\"#{self}\""
  end

  def char_byte
    empty? ? nil : getbyte(0)
  end

  def insert_character_at(index, char)
    dup.insert(index, char)
  end

  def excluding_character_at(index)
    "#{self[0, index]}#{self[(index + 1)..-1]}"
  end

  def excluding_last_character
    length <= 1 ? "" : self[0..-2]
  end

  def end_with_bang?
    end_with?("!")
  end

  def without_ending_bang
    end_with_bang? ? self[0..-2] : self
  end

  def serialize
    self
  end
end
