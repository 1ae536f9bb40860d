module ZIF
  class Runtime
    # Every version of a script that gets loaded is kept under tmp/src_backup: the
    # latest copy of each file, an archive with one copy per load, and a change list
    # (text and HTML) that a second machine running the game can follow.
    module Backup
      DIR = "tmp/src_backup".freeze
      CHANGES = "#{DIR}/src_backup_changes.txt".freeze

      def backup_create(file)
        return if @production

        write_backup_index
        return if file.include?("src_backup")

        unless @backup_started
          @backup_started = true
          @ffi_file.write_root(CHANGES, "")
        end
        changes = backup_changes
        text = @ffi_file.read(file)
        name = file.tr("/", "_")
        name = name[0...-3] if name.end_with?(".rb")
        time = Time.now.to_i
        latest = "#{DIR}/src_backup_#{name}.rb"
        if text
          @ffi_file.write_root(latest, text)
          @ffi_file.write_root("#{DIR}/archived/src_backup_#{name}_#{time}.rb", text)
        end
        changes[file] = { time: time, latest_file: latest, key: file }
        write_backup_changes(changes)
      end

      private

      # The change list as file path => entry, read back from its text form.
      def backup_changes
        (@ffi_file.read(CHANGES) || "").split("\n").each_with_object({}) do |line, changes|
          latest, time, key = line.strip.split(", ", 3)
          next if key.nil? || key.empty?

          changes[key] = { time: time.to_i, latest_file: latest, key: key }
        end
      end

      def write_backup_changes(changes)
        entries = changes.values
        lines = entries.map { |entry| "#{entry[:latest_file]}, #{entry[:time]}, #{entry[:key]}" }
        @ffi_file.write_root(CHANGES, lines.join("\n") + "\n")
        links = entries.map do |entry|
          href = html_escape(entry[:latest_file].sub("#{DIR}/", ""))
          "    <li><a href=\"#{href}\">#{html_escape(entry[:key])}</a> <span>#{entry[:time]}</span></li>"
        end
        @ffi_file.write_root("#{DIR}/src_backup_changes.html", backup_page(links.join("\n")))
      end

      def write_backup_index
        @ffi_file.write_root("#{DIR}/src_backup.css", BACKUP_CSS)
        @ffi_file.write_root("#{DIR}/src_backup_index.html",
                             backup_page("    <li><a href=\"src_backup_changes.html\">Changes</a></li>"))
      end

      # The archive opens through the development server's eval route, which needs the
      # page's token; the button posts the command the console would run.
      def backup_page(items)
        <<~HTML
          <!DOCTYPE html>
          <html>
          <head>
            <meta charset="utf-8">
            <title>QuartzVale Source Code Backup</title>
            <link rel="stylesheet" href="src_backup.css">
          </head>
          <body>
            <h1>QuartzVale Source Code Backup</h1>
            <button onclick="fetch('/corvel/eval/' + location.search, {method: 'POST', body: '$zif.open_game_dir'})">Open the archive folder</button>
            <ul>
          #{items}
            </ul>
          </body>
          </html>
        HTML
      end

      def html_escape(text)
        text.to_s.gsub("&", "&amp;").gsub("<", "&lt;").gsub(">", "&gt;").gsub("\"", "&quot;").gsub("'", "&#39;")
      end

      BACKUP_CSS = <<~CSS.freeze
        body { font-family: sans-serif; margin: 2em; background: #1e1e2e; color: #e0e0e0; }
        a { color: #7fb4ff; }
        li { margin: 0.3em 0; }
        span { color: #888; margin-left: 1em; }
        button { padding: 0.4em 1em; }
      CSS
    end
  end
end
