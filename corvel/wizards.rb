module ZIF
  # Tools for shipping a game, reached as `args.wizards` or `$wizards` (the console
  # has them as `wizards`).
  class Wizards
    # Publishing to a store page is done by hand: this says how.
    class Itch
      def restart
        message = "* INFO: To publish, run ~args.wizards.package~, then upload " \
                  "dist/<gameid>-<version>-linux-x86_64.tar.gz to your store page as a Linux download."
        puts message
        message
      end
    end

    attr_reader :itch

    def initialize
      @itch = Itch.new
    end

    # Builds the current game's package under the current directory (as
    # `quartzvale GAME --package` does) and answers where it went, or why not.
    def package
      raise "* ERROR: A packaged game can't package itself." if $zif.production?

      ok, message = $zif.ffi_misc.package_game
      raise "* ERROR: Packaging failed: #{message}" unless ok

      log_info("Package written to #{message}")
      message
    end
  end
end

$wizards = ZIF::Wizards.new
