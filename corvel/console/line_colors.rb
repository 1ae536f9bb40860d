module ZIF
  class Console
    # Which colour a log line is drawn in: its level marker ("!c!" and a digit) when it
    # has one, otherwise what the text looks like (code, comments, errors, headings).
    module LineColors
      LEVEL_MARKER = "!c!".freeze
      ERROR_WORDS = ["exception:", "error:", "undefined method", "failed", "syntax error", "deprecated"].freeze
      QUIET_INFO_WORDS = ["reloaded", "exported the", "~require~"].freeze

      def line_color(entry)
        if entry.start_with?(LEVEL_MARKER) && entry.length >= 4
          level_color(entry[3]) || plain_line_color(entry[4..-1])
        else
          plain_line_color(entry)
        end
      end

      def line_text(entry)
        entry.start_with?(LEVEL_MARKER) && entry.length >= 4 ? entry[4..-1] : entry
      end

      private

      def level_color(digit)
        case digit
        when "0" then @spam_color
        when "1" then @debug_color
        when "3" then @warn_color
        when "4" then @error_color
        when "5" then @unfiltered_color
        end
      end

      def plain_line_color(text)
        stripped = text.strip
        if code_line?(text, stripped) then @code_color
        elsif stripped.start_with?("# ") then @comment_color
        elsif text.start_with?("|") then @text_color
        elsif contains_word?(text.gsub("OutputsDeprecated", "").downcase, ERROR_WORDS) then @error_color
        elsif text.start_with?("* INFO: ") && contains_word?(text, QUIET_INFO_WORDS) then @text_color.mult_alpha(0.5)
        elsif !stripped.include?(".rb") && stripped.start_with?("* ") then @header_color
        elsif !stripped.include?(".rb") && stripped.start_with?("** ") then @header_2_color
        elsif !stripped.include?(".rb") && stripped.start_with?("*** ") then @header_3_color
        elsif text.start_with?("====") then @header_color
        else @text_color
        end
      end

      def code_line?(text, stripped)
        bare = text.delete("*").strip
        (bare.start_with?(":") && !bare.include?(" ") && !bare.include?("=>")) ||
          stripped.start_with?("#+begin_src") || stripped.start_with?("#+end_src")
      end

      # A word counts unless a colon stands right before it (":failed" is a symbol).
      def contains_word?(text, words)
        words.any? do |word|
          at = text.index(word)
          found = false
          while at
            if at.zero? || text[at - 1] != ":"
              found = true
              break
            end
            at = text.index(word, at + 1)
          end
          found
        end
      end
    end
  end
end
